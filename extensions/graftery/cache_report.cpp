// `tarsel.vindra.util._grafterycaches`: a private module for the tests that
// reports the caches compiled into this build of the workshop module, with
// their hits and misses so far.  It adds no name to the workshop's module or
// class; it reads the state of the workshop module of the running
// interpreter, built from the same declarations.
#include "workshop.hpp"

#include <cstring>

namespace {

using graftery::CacheCounts;
using graftery::State;
using vindra::Ref;

bool put(PyObject *report, const char *name, const CacheCounts &c) {
    Ref pair = Ref::steal(Py_BuildValue("(KK)", static_cast<unsigned long long>(c.hits),
                                        static_cast<unsigned long long>(c.misses)));
    return pair && PyDict_SetItemString(report, name, pair.get()) == 0;
}

// counts() -> {cache name: (hits, misses)}; empty when nothing is cached.
PyObject *counts(PyObject *, PyObject *) noexcept {
    Ref m = Ref::steal(PyImport_ImportModule("tarsel.vindra.util.graftery"));
    if (!m) return nullptr;
    PyModuleDef *def = PyModule_GetDef(m.get());
    if (!def || def->m_size != static_cast<Py_ssize_t>(sizeof(State)) ||
        std::strcmp(def->m_name, "tarsel.vindra.util.graftery") != 0) {
        PyErr_SetString(PyExc_RuntimeError, "the workshop module is of another build");
        return nullptr;
    }
    auto *st = static_cast<State *>(PyModule_GetState(m.get()));
    Ref report = Ref::steal(PyDict_New());
    if (!report) return nullptr;
#ifdef GRAFTERY_CACHES
    if (!put(report.get(), "module names", st->global_names.counts()) ||
        !put(report.get(), "constants", st->constants.counts()) ||
        !put(report.get(), "constant holders", st->holders.counts()))
        return nullptr;
#endif
#ifdef GRAFTERY_DRIVER_CACHE
    if (!put(report.get(), "instance driver", st->drivers.counts())) return nullptr;
#endif
#ifdef GRAFTERY_CLASS_FACTS
    if (!put(report.get(), "class facts", st->classes.counts())) return nullptr;
#endif
    (void)st;
    return report.release();
}

PyMethodDef methods[] = {
    {"counts", counts, METH_NOARGS,
     "counts()\n--\n\nThe workshop's caches: {name: (hits, misses)}."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    VINDRA_LAST_SLOTS,
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tarsel.vindra.util._grafterycaches",
    .m_doc = "The workshop's caches, for its tests.",
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__grafterycaches(void) { return PyModuleDef_Init(&module_def); }
