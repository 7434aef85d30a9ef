// The share toast's facade has no code of its own; this unit gives it its
// place in the library (and its meta-object).
#include "zavc/ui/share_toast.hpp"
