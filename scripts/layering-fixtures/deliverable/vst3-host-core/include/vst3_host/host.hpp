/*
 * Being inline, host_value may be defined in several source files.
 */
#pragma once
inline int host_value() { return 1; }
