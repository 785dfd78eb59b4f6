// The transaction ID each CreateEnvelope carries: made here, fresh for every
// request, so the envelope a lost answer left behind can be found again.
#pragma once

#include <string>

namespace service {

/// A fresh random ID in the UUID text form (version 4, 36 characters), from
/// the system's random source. Any thread.
std::string new_transaction_id();

} // namespace service
