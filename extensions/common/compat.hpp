// Every switch on the interpreter's version and on the build's options,
// decided here once.  The code elsewhere asks for what a switch names (a
// feature of the interpreter, or a path of ours), never for a version, so
// that a new interpreter is one edit in this file.
//
// Builds: "normal" uses what each version's own headers declare, private
// names included, where it measurably pays; "public" (VINDRA_PUBLIC_API=ON,
// the macro VINDRA_PUBLIC_API) uses the public API alone.  A public build
// may be slower, never different in behaviour.
//
// clang-format off
// Which path each version and build takes:
//
//                      | 3.9 - 3.11                  | 3.12                      | 3.13
// ---------------------+-----------------------------+---------------------------+--------------------------
// look-up caches       | normal: version tags        | watchers                  | watchers
//  (GRAFTERY_CACHES)   | public: none, look up always|                           |
// workshop's dict      | at an offset                | normal: managed, inline   | managed, inline values
//                      |                             | public: at an offset      |
// `self.driver`        | normal: the dict, its       | normal: generic attribute | the managed dict, read
//                      |  `driver` kept by version   |  access (dict never made) |  while the class finds
//                      | public: the dict, read      | public: the dict, read    |  nothing of that name
// `self.<own op>`      | class facts, then the dict  | normal: the interpreter's | class facts, then the
//                      |                             |  method load              |  managed dict
//                      |                             | public: class facts, dict |
// method fetch         | normal: unbound method load | normal: unbound load      | normal: type look-up,
//                      |                             |                           |  kept unbound
//                      | public: getattr             | public: getattr           | public: getattr
// class look-up        | normal: the type's look-up  | normal: the type's look-up| normal: the type's look-up
//                      | public: the MRO's dicts     | public: PyType_GetDict    | public: PyType_GetDict
// state from instance  | 3.9-3.10: walk the MRO;     | PyType_GetModuleByDef     | PyType_GetModuleByDef
//                      | 3.11: PyType_GetModuleByDef |                           |
// truth of an int      | its size                    | compact value             | compact value
// errors (both)        | 3.9: fetch/restore triples; | raised-exception API      | raised-exception API
//                      | 3.10-3.11: + names on errors|                           |
// module slots         | -                           | per-interpreter GIL       | + GIL used
// clang-format on
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// ---------------------------------------------------------------------------
// What the interpreter offers, by version (public API).

#if PY_VERSION_HEX < 0x030A0000
// Py_NewRef came with 3.10; the same, for 3.9.
static inline PyObject *Py_NewRef(PyObject *o) {
    Py_INCREF(o);
    return o;
}
#endif

#if PY_VERSION_HEX >= 0x030A0000
// AttributeError carries .name and .obj, NameError .name, and messages name
// a function by its qualified name.
#define VINDRA_HAS_NAMED_ERRORS 1
#endif

#if PY_VERSION_HEX >= 0x030B0000
// PyType_GetModuleByDef; exceptions take notes (add_note).
#define VINDRA_HAS_MODULE_BY_DEF 1
#define VINDRA_HAS_EXCEPTION_NOTES 1
#endif

#if PY_VERSION_HEX >= 0x030C0000
// PyErr_GetRaisedException and PyErr_SetRaisedException.
#define VINDRA_HAS_RAISED_EXCEPTION 1
// Dict and type watchers.
#define VINDRA_HAS_WATCHERS 1
// PyType_GetDict.
#define VINDRA_HAS_TYPE_GET_DICT 1
// Member types and flags in Python.h (Py_T_OBJECT_EX, Py_READONLY), no
// longer only in structmember.h.
#define VINDRA_HAS_PUBLIC_MEMBER_TYPES 1
// PyUnstable_Long_IsCompact and PyUnstable_Long_CompactValue.
#define VINDRA_HAS_COMPACT_LONG 1
// Py_mod_multiple_interpreters: a module may declare a GIL per interpreter.
#define VINDRA_HAS_PER_INTERPRETER_GIL 1
#endif

#if PY_VERSION_HEX >= 0x030D0000
// Py_mod_gil.
#define VINDRA_HAS_MOD_GIL 1
// PyObject_VisitManagedDict and PyObject_ClearManagedDict in the public API;
// an instance's attributes stay inline after its dict is made.
#define VINDRA_HAS_PUBLIC_MANAGED_DICT 1
#endif

// ---------------------------------------------------------------------------
// Private names a normal build uses, each where that version declares it.

#ifndef VINDRA_PUBLIC_API
// _PyType_Lookup: the type's own look-up through its cache.
#define VINDRA_USE_TYPE_LOOKUP 1
#if PY_VERSION_HEX < 0x030D0000
// _PyObject_GetMethod: a plain function found on the type comes back
// unbound (declared up to 3.12).
#define VINDRA_USE_UNBOUND_METHOD_LOAD 1
#endif
#if PY_VERSION_HEX < 0x030C0000
// A dict's ma_version_tag and a type's tp_version_tag, changed at every
// modification (deprecated from 3.12 on, where watchers take over).
#define VINDRA_USE_VERSION_TAGS 1
#endif
#endif

// ---------------------------------------------------------------------------
// The workshop's paths (extensions/graftery), decided from the above.

#ifdef VINDRA_HAS_WATCHERS
// The caches notice changes through the interpreter's watchers.
#define GRAFTERY_WATCHERS 1
#elif defined(VINDRA_USE_VERSION_TAGS)
// The caches notice changes through the version tags.
#define GRAFTERY_VERSION_TAGS 1
#endif
#if defined(GRAFTERY_WATCHERS) || defined(GRAFTERY_VERSION_TAGS)
// Look-ups are cached at all.
#define GRAFTERY_CACHES 1
#endif

// The instance layout.  From 3.12 on the interpreter keeps the attributes of
// an instance with a managed dict inline, and only then can it specialise a
// caller's `w.addLink(...)` to a direct method load.  3.12 declares the
// managed dict's traverse and clear only with an underscore, so a public
// build keeps the dict at an offset there, as every version before 3.12 does.
#if defined(VINDRA_HAS_PUBLIC_MANAGED_DICT) || \
    (PY_VERSION_HEX >= 0x030C0000 && !defined(VINDRA_PUBLIC_API))
#define GRAFTERY_MANAGED_DICT 1
#ifdef VINDRA_HAS_PUBLIC_MANAGED_DICT
#define GRAFTERY_VISIT_MANAGED_DICT PyObject_VisitManagedDict
#define GRAFTERY_CLEAR_MANAGED_DICT PyObject_ClearManagedDict
#else
// 3.12's attributes stay inline until the dict is made, and making it stops
// the caller's specialised method loads: the workshop never makes it, and
// leaves its reads to generic attribute access and the interpreter's own
// method load.
#define GRAFTERY_DICT_NEVER_MADE 1
#define GRAFTERY_VISIT_MANAGED_DICT _PyObject_VisitManagedDict
#define GRAFTERY_CLEAR_MANAGED_DICT _PyObject_ClearManagedDict
#endif
#endif

#if defined(GRAFTERY_VERSION_TAGS) && !defined(GRAFTERY_MANAGED_DICT)
// `driver` in the instance dict last read is kept by the dict's version.
#define GRAFTERY_DRIVER_CACHE 1
#endif

#if defined(VINDRA_USE_TYPE_LOOKUP) && !defined(VINDRA_USE_UNBOUND_METHOD_LOAD)
// No unbound method load is declared (3.13 on): a method is fetched by the
// steps of generic attribute access, the type's plain function kept unbound.
#define GRAFTERY_FETCH_BY_TYPE_LOOKUP 1
#endif

#if defined(GRAFTERY_CACHES) && !defined(GRAFTERY_DICT_NEVER_MADE)
// The workshop's own operations are looked up on the class (ClassFacts)
// where the interpreter's method load cannot answer for the instance.
#define GRAFTERY_CLASS_FACTS 1
#endif
