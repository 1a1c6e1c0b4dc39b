// The module slots every extension module of ours declares besides its exec
// function: each keeps everything mutable in its module state (or per
// interpreter), so interpreters with their own GIL may import it; and it
// relies on the interpreter's lock around its objects.
#pragma once

#include "pyref.hpp"

#ifdef VINDRA_HAS_PER_INTERPRETER_GIL
#define VINDRA_SLOT_INTERPRETERS \
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#else
#define VINDRA_SLOT_INTERPRETERS
#endif

#ifdef VINDRA_HAS_MOD_GIL
#define VINDRA_SLOT_GIL {Py_mod_gil, Py_MOD_GIL_USED},
#else
#define VINDRA_SLOT_GIL
#endif

// The end of a module's slot table: the two declarations, then the sentinel.
#define VINDRA_LAST_SLOTS \
    VINDRA_SLOT_INTERPRETERS VINDRA_SLOT_GIL { 0, nullptr }
