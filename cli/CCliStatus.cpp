#include "cli/CCliStatus.h"

CCliStatus::CCliStatus(bool quiet) : CPlainStatus(quiet ? nullptr : stderr, nullptr) {
    setKeepHistory(false);
}
