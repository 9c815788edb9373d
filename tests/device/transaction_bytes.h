// A transaction decoded from the bus, byte by byte: what the master sent, and
// what the line showed.
#pragma once

#include "sim/transaction.h"
#include "tests/device/page_cycle.h"

inline Bytes Sent(const sim::Transaction& transaction) {
  Bytes bytes;
  for (const sim::BusByte& byte : transaction.bytes) {
    bytes.push_back(byte.sent);
  }
  return bytes;
}

inline Bytes Seen(const sim::Transaction& transaction) {
  Bytes bytes;
  for (const sim::BusByte& byte : transaction.bytes) {
    bytes.push_back(byte.line);
  }
  return bytes;
}
