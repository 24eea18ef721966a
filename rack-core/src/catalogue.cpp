// The catalogue rows, in kind order. Each module's control list is its storage order in a rack
// state, so entries are only ever appended, never reordered.
#include "rack/catalogue.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace rack {
namespace {

// A choice is stored as the position of its label, counted from 0. Inserting or reordering labels
// would change the meaning of values already held in a rack state, so new ones belong at the end.
// The array needs static storage, because the control range refers to it for as long as the
// catalogue is in use.
constexpr std::string_view kGateOptionsMode[] = {"Classic", "Tight", "Hard Chug"};
// Each row gives the range, the id used for lookups, the label, the default and the default-is-off
// flag; no function below reads the last number. Limits are applied to one control at a time: a
// release of 2 ms becomes 8, while a hold of 0 ms is allowed as it is.
constexpr ControlSpec kGateControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -80.0f, -18.0f), "threshold", "Threshold", -50.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 150.0f), "hold", "Hold", 18.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 8.0f, 300.0f), "release", "Release", 60.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 20.0f, 96.0f), "range", "Range", 80.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 40.0f, 400.0f), "hpf", "SC HPF", 110.0f, false, 2},
    {ControlRange::choice(kGateOptionsMode), "mode", "Mode", 0.0f, false, 6},
};

// The number of labels also sets the upper limit of the stored index: with three circuits, an
// index of 5 is brought down to 2.
constexpr std::string_view kCompOptionsCircuit[] = {"Opto", "VCA", "FET"};
// A switch is a choice of two, so it is stored as 0 or 1. Values in between are rounded, with
// halves going up: 0.5 gives 1 and 0.4 gives 0.
constexpr std::string_view kCompOptionsListen[] = {"Off", "On"};
// Choosing Mono does not alter the stored link amount. No control in these tables resets another.
constexpr std::string_view kCompOptionsChannels[] = {"Mono", "Stereo"};
// key_hp, key_lp and range carry the default-is-off flag. While one of them holds exactly its
// default, control_value reports 0 instead of 20, 20000 or 48. Changing such a default also moves
// the value that counts as off: with a default of 30, a stored 20 would be read as a real 20 Hz
// cut.
constexpr ControlSpec kCompControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -45.0f, -4.0f), "threshold", "Threshold", -22.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Ratio, false, false, 1.2f, 12.0f), "ratio", "Ratio", 2.6f, false, 2},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 1.0f, 80.0f), "attack", "Attack", 14.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 20.0f, 500.0f), "release", "Release", 130.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "blend", "Blend", 0.75f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -6.0f, 18.0f), "makeup", "Makeup", 2.0f, false, 2},
    {ControlRange::choice(kCompOptionsCircuit), "circuit", "Circuit", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 3000.0f), "key_hp", "Key Low Cut", 20.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 220.0f, 20000.0f), "key_lp", "Key High Cut", 20000.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "rms_mix", "RMS Blend", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 1.0f, 80.0f), "rms_time", "RMS Avg", 12.0f, false, 0},
    {ControlRange::choice(kCompOptionsListen), "listen", "Key Listen", 0.0f, false, 5},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 4.0f), "knee_scale", "Knee Scale", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.1f, 48.0f), "range", "Range", 48.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 500.0f), "hold", "Hold", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "program", "Auto Release", 0.0f, false, 0},
    {ControlRange::choice(kCompOptionsChannels), "channels", "Channels", 0.0f, false, 5},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "stereo_link", "Link", 1.0f, false, 0},
};

// The mode is stored apart from the shift, so changing it leaves the semitones and cents as they
// were.
constexpr std::string_view kPitchOptionsMode[] = {"Drop Tune", "Sub Oct", "Harmony"};
// Only choices are rounded, so 1.5 semitones is a valid shift. The detune of up to 50 cents
// reaches half a semitone either way, which lets whole-step shifts plus detune cover the pitches
// in between. The default is a shift of two semitones down, so loading the defaults does not give
// a neutral setting.
constexpr ControlSpec kPitchControls[] = {
    {ControlRange::continuous(ControlUnit::Semitones, false, false, -12.0f, 12.0f), "semitones", "Shift", -2.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Cents, false, false, -50.0f, 50.0f), "detune", "Detune", 0.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 1.0f, false, 3},
    {ControlRange::choice(kPitchOptionsMode), "mode", "Mode", 0.0f, false, 6},
};


// No choice among these controls, hence no label array. Gain reaches 18 dB up but only 12 dB down,
// while the level is even on both sides. The default gain of 5 dB is a linear factor of about
// 1.78.
constexpr ControlSpec kBoostControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 18.0f), "gain", "Gain", 5.0f, false, 4},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 30.0f, 320.0f), "tight", "Tight Cut", 110.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -6.0f, 12.0f), "mid_push", "Mid Push", 2.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "level", "Level", 0.0f, false, 2},
};

// Asym comes first, so the default index 0 agrees with asymmetric = true, the starting value in
// OverdriveState. The index therefore runs against that flag: 1 stands for false.
constexpr std::string_view kDriveOptionsClip[] = {"Asym", "Sym"};
// The positions are the circuit numbers listed beside OverdriveState::circuit, which
// overdrive_curve also takes. Change the label order and those numbers together.
constexpr std::string_view kDriveOptionsCircuit[] = {"TS808 Tight", "Precision", "Klon Gold", "Muff Fuzz"};
// Drive starts at 0 dB, so it never cuts; its top of 36 dB is a linear factor of about 63. Tone
// and tight are fractions and not frequencies: the module designs its filters from them and keeps
// the resulting Hz in its state.
constexpr ControlSpec kDriveControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 36.0f), "drive", "Drive", 2.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "tone", "Tone", 0.62f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "level", "Level", 3.5f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "tight", "Tight", 0.58f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "blend", "Blend", 1.0f, false, 2},
    {ControlRange::choice(kDriveOptionsClip), "clip", "Clip", 0.0f, false, 5},
    {ControlRange::choice(kDriveOptionsCircuit), "circuit", "Circuit", 0.0f, false, 6},
};

// Tight and bright have equal labels but separate arrays, so one switch can get another position
// without changing the other.
constexpr std::string_view kAmpOptionsTight[] = {"Off", "On"};
constexpr std::string_view kAmpOptionsBright[] = {"Off", "On"};
// An index past the end lands on the last model and not on the default: 9 becomes 7.
constexpr std::string_view kAmpOptionsModel[] = {"Twin Clean", "Tweed Blues", "Brit Plexi", "5150 Lead", "Modern Djent", "Recto Heavy", "Solo Liquid", "Acoustic Air"};
// Gain runs on a bare scale of 0 to 10, while the tone controls and the master are in decibels
// around 0. The tone defaults are not flat: mid is lowered by 0.8 dB and the others are raised by
// 0.4 to 0.7 dB. A non-finite value sent to one of them falls back to that small offset and not to
// 0.
constexpr ControlSpec kAmpControls[] = {
    {ControlRange::continuous(ControlUnit::Scalar, false, false, 0.0f, 10.0f), "gain", "Gain", 1.65f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "bass", "Bass", 0.4f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "mid", "Mid", -0.8f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "treble", "Treble", 0.7f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "presence", "Presence", 0.4f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "depth", "Depth", 0.6f, false, 1},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "master", "Master", 0.0f, false, 1},
    {ControlRange::choice(kAmpOptionsTight), "tight", "Tight", 0.0f, false, 5},
    {ControlRange::choice(kAmpOptionsBright), "bright", "Bright", 0.0f, false, 5},
    {ControlRange::choice(kAmpOptionsModel), "model", "Amp Model", 0.0f, false, 6},
};

// The overdrive also has a control called circuit, with other labels. The same index means
// something else there, so a stored choice makes sense only together with its module.
constexpr std::string_view kCaptureOptionsCircuit[] = {"Tape Warmth", "Tube Grit", "Treble Boost"};
// The input control is named gain here, where the overdrive calls it drive, though both span 0 to
// 36 dB. It starts at 14 dB instead of 2, and the mix starts at 0.85, short of its maximum.
constexpr ControlSpec kCaptureControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 36.0f), "gain", "Gain", 14.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "tone", "Tone", 0.56f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "level", "Level", 0.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.85f, false, 2},
    {ControlRange::choice(kCaptureOptionsCircuit), "circuit", "Circuit", 0.0f, false, 6},
};

// The voicing is a control of its own beside the bands, so picking another curve leaves the eight
// stored gains untouched.
constexpr std::string_view kEqOptionsCurve[] = {"Modern", "Vintage", "Mesa V"};
// A band id names its frequency, with k in place of the decimal point: b1k2 is 1.2 kHz and b2k5 is
// 2.5 kHz. The bands lie about an octave apart. The defaults are not flat either: 320 Hz starts at
// -1.2 dB, 1.2 kHz at 0.8, 2.5 kHz at 1 and 10 kHz at -1.5.
constexpr ControlSpec kEqControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b80", "80 Hz", 0.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b160", "160 Hz", 0.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b320", "320 Hz", -1.2f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b640", "640 Hz", 0.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b1k2", "1.2 kHz", 0.8f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b2k5", "2.5 kHz", 1.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b5k", "5 kHz", 0.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "b10k", "10 kHz", -1.5f, false, 2},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 24.0f, 220.0f), "hpf", "High-Pass", 72.0f, false, 2},
    {ControlRange::choice(kEqOptionsCurve), "curve", "Voicing", 0.0f, false, 6},
};

// Entries 0 to 6 match in number the seven models that synthesize_cabinet_ir accepts. The eighth,
// index 7, fails the model check there, so it has to be told apart before a built-in response is
// asked for.
constexpr std::string_view kCabOptionsModel[] = {"V30 4×12", "Greenback 4×12", "Recto OS 4×12", "British 2×12", "Twin 2×12", "Tweed 4×10", "Doom 1×15", "Custom WAV"};
// The two cuts cannot cross, since one ends at 220 Hz and the other begins at 3200 Hz. The default
// model is index 4, the fifth label. Code that zeroes the values instead of loading the defaults
// would thus select another cabinet, and it would also set both cuts below their minimum.
constexpr ControlSpec kCabControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 40.0f, 220.0f), "low_cut", "Low Cut", 76.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 3200.0f, 12000.0f), "high_cut", "High Cut", 8400.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -6.0f, 6.0f), "resonance", "Thump", 1.2f, false, 3},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -6.0f, 6.0f), "air", "Air", 1.4f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 1.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "level", "Level", 0.0f, false, 3},
    {ControlRange::choice(kCabOptionsModel), "model", "Cabinet IR", 4.0f, false, 6},
};

// A label added at the end raises the highest valid index from 2 to 3 and leaves the meaning of 0
// to 2 alone.
constexpr std::string_view kExciterOptionsVoice[] = {"Silk", "Bright", "Tube"};
// Amount and mix are independent fractions with defaults that are easy to mistake for each other,
// 0.3 and 0.32. A value sent as a percentage does not fail but saturates: 30 becomes 1.
constexpr ControlSpec kExciterControls[] = {
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "amount", "Amount", 0.3f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "tone", "Tone", 0.58f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.32f, false, 3},
    {ControlRange::choice(kExciterOptionsVoice), "voice", "Voice", 0.0f, false, 6},
};

// The free rate and the division stay stored in their own controls whichever way this switch
// stands.
constexpr std::string_view kChorusOptionsSync[] = {"Free", "Sync"};
constexpr std::string_view kChorusOptionsEngine[] = {"Classic", "Studio"};
// The labels count from 1 but the stored index from 0, so the number of voices is the index plus
// one. The default of 2 means three voices.
constexpr std::string_view kChorusOptionsVoices[] = {"1", "2", "3", "4"};
// There is no Free entry, since the chorus has a separate sync control. The phaser has no such
// control and puts Free at the head of its divisions instead.
constexpr std::string_view kChorusOptionsCycle[] = {"1/4", "1/2", "1 Bar", "2 Bars"};
// The low and high cut begin at 0 Hz and have no default-is-off flag, so control_value hands them
// on as stored: the default low cut reads as 105, and 0 is an ordinary setting. The delay and
// reverb cuts start above 0 and use the flag. At the lowest rate, 0.05 Hz, one cycle lasts 20
// seconds; at 8 Hz it lasts 125 ms.
constexpr ControlSpec kChorusControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.05f, 8.0f), "rate", "Rate", 0.65f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "depth", "Depth", 0.42f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "spread", "Spread", 0.78f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.3f, false, 3},
    {ControlRange::choice(kChorusOptionsSync), "sync", "Sync", 0.0f, false, 5},
    {ControlRange::choice(kChorusOptionsEngine), "engine", "Chorus Engine", 0.0f, false, 6},
    {ControlRange::choice(kChorusOptionsVoices), "voices", "Voices", 2.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 2.0f, 48.0f), "base", "Base Delay", 9.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 18.0f), "tap_spread", "Tap Spread", 7.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 12.0f), "excursion", "Excursion", 6.0f, false, 0},
    {ControlRange::choice(kChorusOptionsCycle), "cycle", "Division", 2.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Degrees, false, false, 0.0f, 180.0f), "phase", "Stereo Phase", 110.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "wave", "Sine/Triangle", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "drift", "Drift", 0.18f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 2400.0f), "lowcut", "Low Cut", 105.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 20000.0f), "highcut", "High Cut", 9600.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 2.0f), "width", "Wet Width", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -18.0f, 12.0f), "wet_gain", "Wet Gain", 0.0f, false, 0},
};

// The stage count does not follow from the index by a simple rule: 0 to 3 stand for 4, 6, 8 and
// 12. The last equals PhaserModule::kMaxStages, the size of the section arrays, so an entry with
// more stages needs larger arrays first.
constexpr std::string_view kPhaserOptionsStages[] = {"4-Stage", "6-Stage", "8-Stage", "12-Stage"};
// Index 0 is the module's own all-pass engine and 1 the effect graph's phaser. A change of engine
// during playback is cross-faded.
constexpr std::string_view kPhaserOptionsEngine[] = {"Classic", "Studio"};
// Goes from short to long and fills the range 0 to 7 that phaser_division_beats accepts. An index
// must not be carried over to another module: 1 is a 1/16 here, a 1/8 in the stereo delay and a
// 1/4 in the pattern delay.
constexpr std::string_view kPhaserOptionsCycle[] = {"Free", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars"};
// With the classic engine the choice is stored but has no effect, because that engine feeds back
// with a positive sign in either case.
constexpr std::string_view kPhaserOptionsPolarity[] = {"Positive", "Negative"};
// The defaults of rate, depth, feedback, mix and stages repeat the starting values of
// PhaserModule's members: 0.45, 0.72, 0.48, 0.5 and six stages. Keep the two in step. Feedback
// ends at 0.9, below a gain of 1, where a resonance would no longer die away.
constexpr ControlSpec kPhaserControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.05f, 8.0f), "rate", "Rate", 0.45f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "depth", "Depth", 0.72f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 0.9f), "feedback", "Feedback", 0.48f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.5f, false, 3},
    {ControlRange::choice(kPhaserOptionsStages), "stages", "Stages", 1.0f, false, 6},
    {ControlRange::choice(kPhaserOptionsEngine), "engine", "Phaser Engine", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 80.0f, 6000.0f), "center", "Sweep Center", 870.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Octaves, false, false, 0.0f, 3.0f), "spread", "Stage Spread", 0.45f, false, 0},
    {ControlRange::choice(kPhaserOptionsCycle), "cycle", "Division", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "wave", "Sine/Triangle", 0.18f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "touch", "Envelope Blend", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 25.0f, 900.0f), "recovery", "Envelope Release", 165.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Degrees, false, false, 0.0f, 180.0f), "phase", "Stereo Phase", 78.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Semitones, false, true, -12.0f, 12.0f), "offset", "Stereo Offset", 0.0f, false, 0},
    {ControlRange::choice(kPhaserOptionsPolarity), "polarity", "Feedback Polarity", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 180.0f, 18000.0f), "damping", "Feedback Damping", 6400.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 800.0f), "bass", "Bass Protection", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 12.0f), "trim", "Wet Trim", 0.0f, false, 0},
};

// Index 0 matches the initial pan = false in TremoloState, and index 1 stands for true.
constexpr std::string_view kTremoloOptionsStereo[] = {"Mono", "Pan"};
// The order follows TremoloState::shape, where 0 is Opto, 2 is Chop and anything else is Sine. A
// fourth label would thus play as Sine until tremolo_wave gets a case for it.
constexpr std::string_view kTremoloOptionsShape[] = {"Opto", "Sine", "Chop"};
// One cycle lasts 5 seconds at 0.2 Hz and 62.5 ms at 16 Hz. The defaults for rate and depth are
// also the initial speed and depth in TremoloState.
constexpr ControlSpec kTremoloControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.2f, 16.0f), "rate", "Rate", 4.2f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "depth", "Depth", 0.55f, false, 3},
    {ControlRange::choice(kTremoloOptionsStereo), "stereo", "Stereo", 0.0f, false, 5},
    {ControlRange::choice(kTremoloOptionsShape), "shape", "Shape", 0.0f, false, 6},
};

// Time and division are separate controls, so the free time stays stored while sync is on.
constexpr std::string_view kDelayOptionsSync[] = {"Free", "Sync"};
// Has to keep the numbering of DelayMode, which gives Digital 0, Tape 1, PingPong 2 and Slapback
// 3.
constexpr std::string_view kDelayOptionsMode[] = {"Digital", "Tape", "Ping-Pong", "Slapback"};
// Not sorted by length: in quarter-note beats the entries are 1, 0.5, 0.75, 1/3 and 0.25.
// delay_division_beats answers one beat for any index it does not know, so a new label without a
// case there would act as a 1/4.
constexpr std::string_view kDelayOptionsDivision[] = {"1/4", "1/8", "1/8 D", "1/8 T", "1/16"};
// The limits fit the module's two-second lines: 1800 ms of time and 100 ms of offset add up to
// 1900. In sync the longest division is one beat, which is 1500 ms at the lowest tempo of 40.
// Check the line length before raising either limit. Feedback stops at 0.92 because at a gain of 1
// the repeats would not fade.
constexpr ControlSpec kDelayControls[] = {
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 20.0f, 1800.0f), "time", "Time", 360.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 0.92f), "feedback", "Feedback", 0.34f, false, 3},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 1200.0f, 10000.0f), "tone", "Tone", 4400.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.24f, false, 3},
    {ControlRange::choice(kDelayOptionsSync), "sync", "Sync", 0.0f, false, 5},
    {ControlRange::choice(kDelayOptionsMode), "mode", "Mode", 1.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, true, -100.0f, 100.0f), "offset", "L/R Offset", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 2.0f), "width", "Wet Width", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 2400.0f), "lowcut", "Low Cut", 20.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 300.0f, 20000.0f), "highcut", "High Cut", 20000.0f, true, 0},
    {ControlRange::choice(kDelayOptionsDivision), "division", "Division", 0.0f, false, 6},
};

// Freezing turns the damping off inside the module, but the stored damping value is kept and
// applies again after the freeze.
constexpr std::string_view kReverbOptionsFreeze[] = {"Off", "Freeze"};
// The default is index 1, so zeroed values would select Room and not the default Plate.
constexpr std::string_view kReverbOptionsSpace[] = {"Room", "Plate", "Hall", "Shimmer"};
// Both cuts are flagged default-is-off and read as 0 at 20 Hz and 20 kHz, the outer ends of their
// ranges. The ranges overlap from 300 to 2400 Hz, and clamping looks at one control at a time. A
// low cut above the high cut is therefore a valid stored state.
constexpr ControlSpec kReverbControls[] = {
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "size", "Size", 0.44f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "damping", "Damping", 0.48f, false, 3},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 120.0f), "predelay", "Pre-Delay", 18.0f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "width", "Width", 0.8f, false, 3},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.18f, false, 3},
    {ControlRange::choice(kReverbOptionsFreeze), "freeze", "Freeze", 0.0f, false, 5},
    {ControlRange::choice(kReverbOptionsSpace), "space", "Space", 1.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "diffusion", "Input Diff.", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "density", "Tank Diff.", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 2400.0f), "lowcut", "Low Cut", 20.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 300.0f, 20000.0f), "highcut", "High Cut", 20000.0f, true, 0},
};

// The style takes part in setting the release, so the same release time can act differently from
// one style to the next.
constexpr std::string_view kLimiterOptionsStyle[] = {"Transparent", "Tight", "Loud"};
// The ceiling ends at -0.1 dB, so it always stays below full scale. Its default of -1 dB is about
// 0.891 linear, which differs from the 0.944 (-0.5 dB) that PeakGuardState holds before any
// controls are applied.
constexpr ControlSpec kLimiterControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -12.0f, -0.1f), "ceiling", "Ceiling", -1.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 20.0f, 300.0f), "release", "Release", 75.0f, false, 2},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "punch", "Punch", 0.35f, false, 2},
    {ControlRange::choice(kLimiterOptionsStyle), "style", "Style", 0.0f, false, 6},
};

// Key listening is off by default here, as it is in the compressor and the expander.
constexpr std::string_view kDynamicEqOptionsListen[] = {"Off", "On"};
// An id can stand for different scales: range is signed here, -18 to 18 dB, but runs from 0.1 to
// 48 dB in the compressor and from 20 to 96 dB in the gate. Do not copy values between modules by
// id alone. The static gain defaults to 0 and the range to -6 dB, so the two are set
// independently.
constexpr ControlSpec kDynamicEqControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 20000.0f), "freq", "Frequency", 2800.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Scalar, true, false, 0.35f, 24.0f), "q", "Q", 2.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -18.0f, 18.0f), "gain", "Static Gain", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -18.0f, 18.0f), "range", "Range", -6.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -84.0f, 0.0f), "threshold", "Threshold", -24.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Ratio, false, false, 1.0f, 20.0f), "ratio", "Ratio", 2.5f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 24.0f), "knee", "Knee", 6.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 0.1f, 200.0f), "attack", "Attack", 8.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 5.0f, 2000.0f), "release", "Release", 110.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "rms_mix", "RMS Blend", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 0.5f, 100.0f), "rms_time", "RMS Avg", 12.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "stereo_link", "Link", 1.0f, false, 0},
    {ControlRange::choice(kDynamicEqOptionsListen), "listen", "Key Listen", 0.0f, false, 5},
};

constexpr std::string_view kExpanderOptionsListen[] = {"Off", "On"};
// Attack, hold and hysteresis may be 0, but release and peak decay may not: they stop at 5 ms and
// 0.5 ms. The key filters are flagged default-is-off, so key_hp reads as 0 when stored as 20 and
// as 21 when stored as 21. The default attenuation limit of 30 dB is a linear factor of about
// 0.03.
constexpr ControlSpec kExpanderControls[] = {
    {ControlRange::continuous(ControlUnit::Decibels, false, false, -96.0f, 0.0f), "threshold", "Threshold", -40.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Ratio, true, false, 1.0f, 20.0f), "ratio", "Expansion Ratio", 3.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 24.0f), "knee", "Knee", 6.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 96.0f), "range", "Max Attenuation", 30.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 24.0f), "hysteresis", "Hysteresis", 4.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 120.0f), "attack", "Attack", 0.8f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 1000.0f), "hold", "Hold", 25.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 5.0f, 2000.0f), "release", "Release", 90.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 0.5f, 180.0f), "peak_decay", "Peak Decay", 12.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "rms_mix", "RMS Blend", 0.25f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 0.5f, 150.0f), "rms_time", "RMS Avg", 10.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 18000.0f), "key_hp", "Key Low Cut", 20.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 20.0f, 20000.0f), "key_lp", "Key High Cut", 20000.0f, true, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "stereo_link", "Link", 1.0f, false, 0},
    {ControlRange::choice(kExpanderOptionsListen), "listen", "Key Listen", 0.0f, false, 5},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 1.0f, false, 0},
};

// Brake is a third rotor setting and does not switch the module off; the enabled flag in
// ModuleBlock does that.
constexpr std::string_view kRotaryOptionsSpeed[] = {"Slow", "Fast", "Brake"};
// Slow speeds end at 2.5 Hz, where the fast ones begin, so a slow speed can never exceed its fast
// one whatever the settings. Keep the ranges meeting if one is moved. Horn and drum have separate
// times for speeding up and slowing down, and the drum's defaults are much longer: 1250 and 1900
// ms against 270 and 480. Position 0 of this module holds a choice, so it is rounded to a whole
// index.
constexpr ControlSpec kRotaryControls[] = {
    {ControlRange::choice(kRotaryOptionsSpeed), "speed", "Rotor Speed", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "balance", "Drum / Horn", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "doppler", "Doppler", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.1f, 2.5f), "horn_slow", "Horn Slow", 0.88f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 2.5f, 12.0f), "horn_fast", "Horn Fast", 6.65f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 30.0f, 6000.0f), "horn_up", "Horn Accel", 270.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 30.0f, 6000.0f), "horn_down", "Horn Decel", 480.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.1f, 2.5f), "drum_slow", "Drum Slow", 0.68f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 2.5f, 12.0f), "drum_fast", "Drum Fast", 5.95f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 30.0f, 8000.0f), "drum_up", "Drum Accel", 1250.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 30.0f, 8000.0f), "drum_down", "Drum Decel", 1900.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 250.0f, 2400.0f), "crossover", "Cab Crossover", 800.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Metres, false, false, 0.28f, 2.4f), "mic_distance", "Mic Distance", 0.62f, false, 0},
    {ControlRange::continuous(ControlUnit::Degrees, false, false, 0.0f, 180.0f), "mic_angle", "Mic Angle", 100.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "directivity", "Directivity", 0.82f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 1600.0f, 20000.0f), "high_cut", "High Cut", 14000.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -18.0f, 12.0f), "trim", "Wet Trim", 0.0f, false, 0},
};

// After the free entry the list goes from long to short. With D as dotted and T as triplet, the
// lengths in quarter-note beats are 1, 0.75, 2/3, 0.5, 0.375, 1/3 and 0.25. The stereo delay has a
// different order and fewer entries.
constexpr std::string_view kPatternDelayOptionsDivision[] = {"Free time", "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16"};
// One letter per tap, in the order of the tap controls below. Index s belongs to the three
// controls that start at position 14 + 3s, so the default 2 refers to C at position 20.
constexpr std::string_view kPatternDelayOptionsSource[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
// The longest list, with 38 controls: 14 shared ones, then time, level and pan for each of eight
// taps. Counting taps from 0, tap t has its time at 14 + 3t, its level at 15 + 3t and its pan at
// 16 + 3t; H ends the list at 37. Another shared control has to go after h_pan, or each tap
// position would shift. Taps E to H start with level 0. Feedback stops at 0.94, below a gain of 1.
constexpr ControlSpec kPatternDelayControls[] = {
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 0.3f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 20.0f, 1500.0f), "base", "Base Time", 360.0f, false, 0},
    {ControlRange::choice(kPatternDelayOptionsDivision), "division", "Timing Division", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 0.94f), "feedback", "Feedback", 0.28f, false, 0},
    {ControlRange::choice(kPatternDelayOptionsSource), "source", "Feedback Tap", 2.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "crossfeed", "Crossfeed", 0.25f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 1500.0f), "loop_low", "Feedback Low Cut", 90.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 20000.0f), "loop_high", "Feedback High Cut", 6600.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 1800.0f), "lowcut", "Low Cut", 70.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, false, false, 0.0f, 20000.0f), "highcut", "High Cut", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, false, 0.0f, 24.0f), "duck_db", "Ducking Depth", 3.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 30.0f, 1800.0f), "duck_release", "Ducking Recovery", 190.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 2.0f), "width", "Wet Width", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -18.0f, 6.0f), "trim", "Wet Trim", -1.5f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "a_time", "A time factor", 0.5f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "a_level", "A level", 0.84f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "a_pan", "A pan", -0.6f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "b_time", "B time factor", 0.75f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "b_level", "B level", 0.39f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "b_pan", "B pan", 0.65f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "c_time", "C time factor", 1.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "c_level", "C level", 0.53f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "c_pan", "C pan", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "d_time", "D time factor", 1.5f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "d_level", "D level", 0.26f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "d_pan", "D pan", 0.8f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "e_time", "E time factor", 2.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "e_level", "E level", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "e_pan", "E pan", -0.7f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "f_time", "F time factor", 2.5f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "f_level", "F level", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "f_pan", "F pan", 0.65f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "g_time", "G time factor", 3.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "g_level", "G level", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "g_pan", "G pan", -0.45f, false, 0},
    {ControlRange::continuous(ControlUnit::TimeFactor, false, false, 0.125f, 4.0f), "h_time", "H time factor", 4.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "h_level", "H level", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, true, -1.0f, 1.0f), "h_pan", "H pan", 0.35f, false, 0},
};

// Holds the same labels in the same order as the pattern delay's list, so an index means the same
// in both. The arrays are separate, and a change to one has to be repeated in the other to keep
// that true.
constexpr std::string_view kHarmonicTremoloOptionsHarmonicDivision[] = {"Free time", "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16"};
// The division's id is harmonic_division, so a search for plain division finds nothing in this
// module. Band phase spans 0 to 360 degrees while stereo phase is signed, -180 to 180; the default
// band phase of 180 is half a cycle. Symmetry keeps 0.15 away from both 0 and 1. The pick floor
// has a decibel unit of its own and ends at -8, so it cannot reach 0 dB.
constexpr ControlSpec kHarmonicTremoloControls[] = {
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 0.05f, 24.0f), "rate", "Rate", 3.2f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "low_depth", "Bass Depth", 0.64f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "high_depth", "Treble Depth", 0.76f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "mix", "Mix", 1.0f, false, 0},
    {ControlRange::choice(kHarmonicTremoloOptionsHarmonicDivision), "harmonic_division", "Timing Division", 0.0f, false, 6},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "shape", "Wave Shape", 0.18f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.15f, 0.85f), "symmetry", "Symmetry", 0.5f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, false, false, 0.0f, 45.0f), "optics", "Optical Time", 4.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Degrees, false, false, 0.0f, 360.0f), "phase", "Band Phase", 180.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Degrees, false, true, -180.0f, 180.0f), "stereo_phase", "Stereo Phase", 52.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Hertz, true, false, 180.0f, 3200.0f), "crossover", "Crossover", 630.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 6.0f), "low_trim", "Bass Trim", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 6.0f), "high_trim", "Treble Trim", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Decibels, false, true, -12.0f, 9.0f), "trim", "Wet Trim", 0.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Fraction, false, false, 0.0f, 1.0f), "protect", "Pick Protect", 0.35f, false, 0},
    {ControlRange::continuous(ControlUnit::DecibelFloor, false, true, -60.0f, -8.0f), "pick_floor", "Pick Floor", -40.0f, false, 0},
    {ControlRange::continuous(ControlUnit::Milliseconds, true, false, 12.0f, 320.0f), "recovery", "Recovery", 95.0f, false, 0},
};

}  // namespace

// A row's position is its module kind, repeated as the first number after the controls.
// RackState::module indexes its blocks by kind, so a row in another place would pair stored values
// with the wrong controls. The flag at the end marks the modules that are on in the default state:
// gate, compressor, amp, cabinet, reverb and limiter.
const std::array<RackModuleSpec, kRackModuleCount>& rack_catalogue() {
    // Built at compile time and kept for the whole run, so references and pointers into the table
    // stay valid and can be used from other static initializers.
    static constexpr std::array<RackModuleSpec, kRackModuleCount> kCatalogue = {{
        {"gate", "Noise Gate", "Razor-fast sidechain gate for tight metal palm mutes", "#38bdf8", kGateControls, 0, 0, true},
        {"comp", "Compressor", "Opto, VCA & FET studio guitar dynamics", "#f59e0b", kCompControls, 1, 0, true},
        {"pitch", "Drop Pitch", "Instant drop-tuning, sub-octave & pitch shifter", "#a78bfa", kPitchControls, 2, 0, false},
        {"boost", "Console Boost", "Motorized fader push with tight bass cut & mid focus", "#fbbf24", kBoostControls, 3, 1, false},
        {"drive", "Overdrive", "4× oversampled TS808, Precision, Klon & Fuzz stompbox", "#fb923c", kDriveControls, 4, 1, false},
        {"amp", "Tube Amp Head", "5-stage 4× oversampled tube amp: Clean, Plexi, 5150, Djent, Recto", "#fb7185", kAmpControls, 5, 1, true},
        {"capture", "Pedal Capture", "Analog tape warmth, asymmetric tube grit & treble booster", "#e879f9", kCaptureControls, 6, 1, false},
        {"eq", "8-Band EQ", "Sculpting graphic EQ with high-pass & Mesa V contour", "#34d399", kEqControls, 7, 1, false},
        {"cab", "Cabinet IR", "Partitioned convolution speaker IRs + custom WAV loader", "#f59e0b", kCabControls, 8, 2, true},
        {"exciter", "Air Exciter", "Upper-harmonic clarity & presence polish", "#22d3ee", kExciterControls, 9, 2, false},
        {"chorus", "Dimension Chorus", "Stereo chorus with tempo sync", "#60a5fa", kChorusControls, 10, 2, false},
        {"phaser", "Analog Phaser", "Sweeping 4–12 stage optical all-pass phaser", "#c084fc", kPhaserControls, 11, 2, false},
        {"tremolo", "Amp Tremolo", "Optical, sine & square chop stereo tremolo", "#f472b6", kTremoloControls, 12, 2, false},
        {"delay", "Stereo Delay", "Digital, warm tape, ping-pong & slapback repeats", "#38bdf8", kDelayControls, 13, 3, false},
        {"reverb", "Studio Reverb", "Room, plate, hall & crystalline shimmer with Freeze", "#818cf8", kReverbControls, 14, 3, true},
        {"limiter", "Peak Guard", "Sample-peak ceiling & output polish", "#34d399", kLimiterControls, 15, 3, true},
        {"dynamic-eq", "Dynamic EQ", "Level-sensitive resonance shaping", "#2dd4bf", kDynamicEqControls, 16, 0, false},
        {"expander", "Stereo Expander", "Reduces low-level noise and bleed", "#38bdf8", kExpanderControls, 17, 0, false},
        {"rotary", "Rotary Speaker", "Stereo mics capture a rotating horn and drum", "#5eead4", kRotaryControls, 18, 2, false},
        {"pattern-delay", "Pattern Delay", "Eight editable stereo taps with tempo sync", "#38bdf8", kPatternDelayControls, 19, 3, false},
        {"harmonic-tremolo", "Harmonic Tremolo", "Alternating bass and treble", "#f0b57b", kHarmonicTremoloControls, 20, 2, false},
    }};
    return kCatalogue;
}

// Compares ids exactly, including case and hyphens: "dynamic-eq" is found, "Dynamic EQ" is not, as
// that is the display name. An unknown id gives null, which the caller has to test for.
const RackModuleSpec* find_rack_module(std::string_view module_id) {
    for (const auto& module : rack_catalogue())
        if (module.id == module_id) return &module;
    return nullptr;
}

// The position found is also the position of the value in ModuleValues. Ids are unique only within
// a module: threshold is at 0 in the gate but at 4 in the dynamic EQ. The first match wins, so a
// repeated id inside one list would hide the later control.
ControlIndex control_index(const RackModuleSpec& module, std::string_view control_id) {
    for (std::size_t i = 0; i < module.controls.size(); ++i)
        if (module.controls[i].id == control_id) return {true, i};
    // The index of a failed search is one past the end, 6 for the gate, so it must not be used
    // before the flag is checked.
    return {false, module.controls.size()};
}

// Null means that the module has no such control. Otherwise the pointer leads into the static
// tables above, so it stays valid and is not the caller's to free.
const ControlSpec* find_control(const RackModuleSpec& module, std::string_view control_id) {
    auto [found, index] = control_index(module, control_id);
    return found ? &module.controls[index] : nullptr;
}

// Gives the form in which a value may be stored. Applying it again to its own result changes
// nothing, so already clamped values can go through it once more.
float clamp_control_value(const ControlSpec& control, float value) {
    // Has to come before the limits, since a NaN fails both comparisons in std::clamp and would
    // pass through. An infinity also becomes the default and not the nearer limit: plus infinity
    // for the gate's hold gives 18 and not 150.
    if (!std::isfinite(value)) value = control.default_value;
    const ControlRange& range = control.value;
    if (range.is_choice()) {
        // Without this, size() - 1 on an empty list would wrap to a huge unsigned number and
        // become the upper limit.
        if (range.options.empty()) return 0.0f;
        // The value is rounded first and limited after. With four options, 1.4 gives 1, 2.5 gives
        // 3, 7 gives 3 and -4 gives 0.
        const float last = static_cast<float>(range.options.size() - 1);
        // Adding +0 turns a rounded -0 into +0, so stored option indices compare bit for bit.
        return std::clamp(std::round(value), 0.0f, last) + 0.0f;
    }
    // A value already inside the range comes back unchanged, bit for bit, which the default test
    // in control_value depends on.
    return std::clamp(value, range.min, range.max);
}

// Reads a control with the default-is-off rule applied, so the result can differ from what is
// stored. A 0 can mean that the id is unknown, that the control is at an off default or that 0 is
// the actual setting. Use find_control where an unknown id must be told apart. Nothing is clamped
// here; a stored value out of range is returned as it is.
float control_value(const ModuleValues& values, const RackModuleSpec& module, std::string_view control_id) {
    auto [found, index] = control_index(module, control_id);
    // The second test covers a control list longer than the value array: a control without a slot
    // reads as 0 instead of past the end.
    if (!found || index >= values.size()) return 0.0f;
    const float stored = values[index];
    const ControlSpec& control = module.controls[index];
    // Comparing bits means that only the exact default counts: a delay high cut of 20000 reads as
    // 0 and one of 19999 as 19999. Moving the control back to its end restores the off state,
    // because clamping returns exactly 20000 there.
    const bool at_default =
        std::bit_cast<std::uint32_t>(stored) == std::bit_cast<std::uint32_t>(control.default_value);
    // 0 can serve as the mark for off because each flagged control in the tables has a minimum
    // above 0. Flagging one whose range includes 0 would make an off default and a real 0 look
    // alike. Controls without the flag return their default like any other value.
    if (control.default_is_off && at_default) return 0.0f;
    return stored;
}

}  // namespace rack
