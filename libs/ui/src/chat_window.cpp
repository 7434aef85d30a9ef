// The chat window facade has no code of its own; this unit gives it its
// place in the library (and its meta-object).
#include "zavc/ui/chat_window.hpp"
