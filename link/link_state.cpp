/*
 * Defines the single link state that port selection, transactions and ROM reads share.
 */
#include "link/link.h"

LinkState linkState{};
