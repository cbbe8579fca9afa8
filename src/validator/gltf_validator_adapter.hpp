// The glTF validator adapter: locating and verifying the pinned Khronos glTF Validator build, running it
// under bounds on one model, and the validation record used at every trust boundary.
//
// Every use resolves and verifies the installation again (nothing is cached), runs the validator once in
// a private temporary directory with a 120-second time-out and bounded output, and checks its report
// against a fixed contract. Failures are ValidatorError (one line); operating-system errors propagate.
#pragma once

#include "validator/constants.hpp"     // IWYU pragma: export
#include "validator/digest.hpp"        // IWYU pragma: export
#include "validator/errors.hpp"        // IWYU pragma: export
#include "validator/installation.hpp"  // IWYU pragma: export
#include "validator/pins.hpp"          // IWYU pragma: export
#include "validator/record_store.hpp"  // IWYU pragma: export
#include "validator/target.hpp"        // IWYU pragma: export
#include "validator/validation.hpp"    // IWYU pragma: export
