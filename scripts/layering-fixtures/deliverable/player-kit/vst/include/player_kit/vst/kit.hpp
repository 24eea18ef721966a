/*
 * Including this header also brings in the host header.
 */
#pragma once
#include "vst3_host/host.hpp"
int kit_value();
