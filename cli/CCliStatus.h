#pragma once
// The command line's receiver of status operations: status lines go to
// standard error (standard output carries only results), log lines to the
// session log. Nothing is kept in memory beyond the current status line.
#include "registry/CPlainStatus.h"

class CCliStatus final : public CPlainStatus {
public:
    explicit CCliStatus(bool quiet);
};
