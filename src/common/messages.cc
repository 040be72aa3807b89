#include "common/messages.h"

namespace tarsel {

namespace {
thread_local std::ostream* current = nullptr;
}  // namespace

std::ostream& ErrorStream() { return current != nullptr ? *current : std::cerr; }

MessageCapture::MessageCapture(std::ostream& into) : previous_(current) { current = &into; }

MessageCapture::~MessageCapture() { current = previous_; }

}  // namespace tarsel
