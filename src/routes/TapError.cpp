/*
 * Turns the step at which building a route failed, and its status, into one message, composed once
 * in the constructor so that what() can return it without allocating.
 */
#include "routes/TapError.h"

namespace quavella {
namespace {

std::string describe(TapError::Case c, OSStatus status, const std::string& hint) {
    const std::string code = std::to_string(status);  // signed decimal, never as characters
    switch (c) {
    case TapError::Case::createTap:
        return "Couldn't capture app audio (" + code + ")." + (hint.empty() ? "" : " " + hint);
    case TapError::Case::createAggregate:
        return "Couldn't create audio route (" + code + ").";
    case TapError::Case::ioProc:
        return "Couldn't attach audio callback (" + code + ").";
    case TapError::Case::start:
        return "Couldn't start audio route (" + code + ").";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // about a Case without text.
    return {};
}

}  // namespace

TapError::TapError(Case c, OSStatus status, const std::string& hint)
    : case_(c), status_(status), message_(describe(c, status, hint)) {}

}  // namespace quavella
