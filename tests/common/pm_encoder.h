// PMarc -pm1- and -pm2- streams for tests, literals only: every byte is sent as its place in the
// list of byte values by last use, which PMarc's own packers do for bytes they find no match
// for. The streams decode to exactly the data given.
#pragma once

#include "common/bh_writer.h"

namespace quern::test {

// -pm1-: literal code 0, runs of 216 literals, the last run shorter and ending the entry.
Bytes EncodePm1Literals(const Bytes& data);
// -pm2-: a command code of the 8 literal classes, 3 bits each; no new codes along the way.
Bytes EncodePm2Literals(const Bytes& data);

}  // namespace quern::test
