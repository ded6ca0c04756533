#pragma once
// What a simulated process plays: silence, a constant per channel, or a sine.

namespace quavella {

// The simulated server's one sample rate, in Hz.
inline constexpr double kSimSampleRate = 48000;

struct SimSignal {
    enum class Kind { silence, constant, sine };
    Kind kind = Kind::silence;
    float left = 0;   // constant: the sample value; sine: the amplitude
    float right = 0;
    double frequency = 440;  // sine only, in Hz at kSimSampleRate

    static SimSignal silence() { return {}; }
    static SimSignal constant(float value) { return {Kind::constant, value, value}; }
    static SimSignal constant(float left, float right) { return {Kind::constant, left, right}; }
    static SimSignal sine(float amplitude, double frequency = 440) {
        return {Kind::sine, amplitude, amplitude, frequency};
    }
};

}  // namespace quavella
