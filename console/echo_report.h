// What the operator learns of bytes that got no echo in time: they read as
// 0xFF, which the bus never showed, so a command says how many there were on
// standard error and leaves its standard output as it is.
#pragma once

#include <string>

#include "link/link.h"

// "12 of 640 bytes got no echo in time" for the bytes since before.
std::string BytesWithoutEcho(const ExchangeTally& during);

// One line, "COM2: 12 of 640 bytes got no echo in time", when any of the
// bytes exchanged since before got none. Where a reset got no echo at all
// and the program drives active adapters too (suggestActiveAdapter), the
// line says what may be on the port: "...; an active adapter? try
// --adapter=active".
void ReportBytesWithoutEcho(const ExchangeTally& before, bool suggestActiveAdapter);
