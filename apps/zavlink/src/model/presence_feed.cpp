#include "model/presence_feed.hpp"
