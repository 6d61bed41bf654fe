#pragma once
// The sync suites include this by its old path; it is testkit's now.
#include "testkit/TableActions.h"
