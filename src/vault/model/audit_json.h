// The JSON form of the audit records. The declarations live with the records in audit.h (they
// need only the forward-declared JSON value); this header is kept for readers of the body that
// include it by this name.
#pragma once

#include "vault/model/audit.h"
