#pragma once

#include "processor/DeferredAction.h"

namespace pdb
{

/** A job for the chain's queue: no arguments, no result, at most 256 bytes of closure. */
using ChainJob = cvb::DeferredAction::Job;

} // namespace pdb
