#pragma once

#include "engine/api/norvex.h"

namespace quorvel {

class Catalogue;

// The engine session whose found files the catalogue shows; null when none is open.
struct SearchState {
    NorvexSession SessionHandle = nullptr;
};

// Discards the display table and closes the open engine session.
void ResetSearch(Catalogue& catalogue, SearchState& search);

}  // namespace quorvel
