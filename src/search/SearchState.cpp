#include "search/SearchState.h"

namespace vendrix::search {

TSearchState& SearchState() {
    static TSearchState state;
    return state;
}

} // namespace vendrix::search
