// The AI connection the MCP tests' server speaks for.
#pragma once

#include "common/uuid.h"

namespace tamberlyn::mcp::mcp_test {

inline const Uuid kConnection = *Uuid::parse("6f1c2b4a-5d6e-4c6a-9f2d-0190f5f48a8e");

}  // namespace tamberlyn::mcp::mcp_test
