// What the workshop remembers between calls: values found in a namespace
// dict, and what generic attribute access finds on a workshop class.  A hit
// returns exactly what a new look-up would; every change of the namespace or
// the class shows at the next call.
//
// How a change is noticed depends on what the interpreter offers (the
// switches are in compat.hpp):
// - 3.12 on: dict and type watchers.  Each interpreter has one watcher of
//   each kind for this module (it has at most 8 of each, and a callback
//   carries no context), kept with a change counter in the interpreter's own
//   dict; the caches compare the counter.  With no watcher free, every call
//   looks up.
// - 3.9 to 3.11: the dict's version tag and the class's version tag, which
//   the interpreter changes with every modification.  A build on the public
//   API alone (VINDRA_PUBLIC_API) has neither, and looks up every time.
#pragma once

#include "pyref.hpp"

#include <cstdint>

namespace graftery {

// `tp.<key>` as the interpreter's type look-up finds it (the method
// resolution order, without descriptors applied); borrowed, nullptr when
// missing.  Never raises.
inline PyObject *type_lookup(PyTypeObject *tp, PyObject *key) noexcept {
#ifdef VINDRA_USE_TYPE_LOOKUP
    return _PyType_Lookup(tp, key);
#else
    // Held as the interpreter holds it: a key's __eq__ in a class dict may
    // assign __bases__ and replace the order during the walk.
    vindra::Ref mro = vindra::Ref::borrow(tp->tp_mro);
    if (!mro) return nullptr;
    PyObject *found = nullptr;
    for (Py_ssize_t i = 0; !found && i < PyTuple_GET_SIZE(mro.get()); ++i) {
        PyTypeObject *base = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro.get(), i));
#ifdef VINDRA_HAS_TYPE_GET_DICT
        vindra::Ref dict = vindra::Ref::steal(PyType_GetDict(base));
#else
        vindra::Ref dict = vindra::Ref::borrow(base->tp_dict);
#endif
        // The class keeps what its dict holds alive after the dict's reference goes.
        if (dict) found = PyDict_GetItemWithError(dict.get(), key);
        if (!found && PyErr_Occurred()) PyErr_Clear();  // as the interpreter's own look-up does
    }
    return found;
#endif
}

// Hits and misses, for the tests' cache report.
struct CacheCounts {
    uint64_t hits = 0, misses = 0;
};

#ifdef GRAFTERY_VERSION_TAGS
// A dict's version tag: a new one at every change of the dict, and never one
// that another dict has had.
inline uint64_t version_tag(PyObject *d) noexcept {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return reinterpret_cast<PyDictObject *>(d)->ma_version_tag;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}
#endif

#ifdef GRAFTERY_WATCHERS
// One interpreter's watchers and change counters.
struct Watchers {
    int dict_id = -1, type_id = -1;
    uint64_t dict_changes = 0, type_changes = 0;
};
// The interpreter's Watchers, made and registered on first use; nullptr with
// an exception set on failure.  The capsule that owns them is returned in
// *owner so that a module keeps them alive.
Watchers *interpreter_watchers(PyObject **owner) noexcept;
#endif

// Whether a look-up in d runs no code: every key is an exact str, so that
// the interpreter compares keys by identity or character by character.  A
// key of any other type may carry an `__eq__` that the plain class's
// look-up calls at every access, so a dict holding one is never answered
// from a cache, nor looked up twice for one access.
inline bool only_str_keys(PyObject *d) noexcept {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(d, &pos, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

// Values found in one namespace dict, kept while that dict is unchanged.
// Only a dict whose look-ups run no code is cached: no code runs between a
// look-up and keeping what it found, and a hit skips no call the plain
// class would make.
class NamespaceCache {
public:
    // d[key] into *found, borrowed: nullptr when missing, with an exception
    // set on error.  false, with nothing looked up, when d cannot be cached
    // (a key other than an exact str, or no means to notice changes): the
    // caller then makes the access in full.
    template <typename Slot>
    bool find(PyObject *d, PyObject *key, Slot slot, PyObject **found) noexcept {
        if ((*found = kept(d, slot))) return true;
        return look_up(d, key, slot, found);
    }
    // The same once kept() has found nothing: the cache is not asked again.
    template <typename Slot>
    bool look_up(PyObject *d, PyObject *key, Slot slot, PyObject **found) noexcept {
        *found = nullptr;
#ifdef GRAFTERY_CACHES
        if (!renew(d)) return false;
        PyObject *&value = values_[static_cast<int>(slot)];
        if (value) {
            ++counts_.hits;
            *found = value;
            return true;
        }
        ++counts_.misses;
        // Runs no code (renew checked the keys), so nothing can change the
        // dict or the cache before the value is kept.
        *found = PyDict_GetItemWithError(d, key);
        if (*found) value = *found;
        return true;
#else
        (void)d;
        (void)key;
        (void)slot;
        return false;
#endif
    }
    // d[key] as kept from an earlier look-up while d is unchanged, borrowed;
    // nullptr when nothing is kept.  Small enough to be inlined: the common
    // case of every look-up.
    template <typename Slot>
    PyObject *kept(PyObject *d, Slot slot) noexcept {
#ifdef GRAFTERY_CACHES
        PyObject *value = values_[static_cast<int>(slot)];
        if (d == dict_ && value && version(d) == version_) {
            ++counts_.hits;
            return value;
        }
#else
        (void)d;
        (void)slot;
#endif
        return nullptr;
    }
    PyObject *&dict() noexcept { return dict_; }
    const CacheCounts &counts() const noexcept { return counts_; }
#ifdef GRAFTERY_WATCHERS
    Watchers *watchers = nullptr;
#endif

    static constexpr int kSlots = 128;

private:
#ifdef GRAFTERY_CACHES
    // Makes the kept values those of d as it is now, starting over when d
    // is another dict or has changed; whether d may be cached.
    bool renew(PyObject *d) noexcept {
#ifdef GRAFTERY_WATCHERS
        if (!watchers || watchers->dict_id < 0) return false;
#endif
        if (d != dict_) {
#ifdef GRAFTERY_WATCHERS
            if (PyDict_Watch(watchers->dict_id, d) < 0) {
                PyErr_Clear();
                return false;
            }
#endif
            PyObject *old = dict_;
            dict_ = Py_NewRef(d);
            valid_ = false;
            for (PyObject *&c : values_) c = nullptr;
            // The last reference to the old dict may go here, and its
            // values' finalizers may re-enter the workshop: done when the
            // cache is consistent again, and checked after.
            Py_XDECREF(old);
            if (d != dict_) return false;
        }
        const uint64_t v = version(d);
        if (!valid_ || v != version_) {
            for (PyObject *&c : values_) c = nullptr;
            version_ = v;
            valid_ = true;
            plain_ = only_str_keys(d);
        }
        return plain_;
    }
    uint64_t version(PyObject *d) const noexcept {
#ifdef GRAFTERY_WATCHERS
        (void)d;
        return watchers->dict_changes;
#else
        return version_tag(d);
#endif
    }
    uint64_t version_ = 0;
    bool valid_ = false;  // version_ and plain_ describe dict_
    bool plain_ = false;  // dict_ holds exact str keys only: kept values are allowed
    PyObject *values_[kSlots] = {};
#endif
    CacheCounts counts_;
    PyObject *dict_ = nullptr;  // strong: keeps the dict that the values belong to
};

// What generic attribute access finds on a workshop class for the names the
// operations read on the instance: nothing (`driver`, kept in the instance),
// or this module's own method (the workshop's operations called through the
// instance).  Kept for one class at a time, while it is unchanged.
class ClassFacts {
public:
    // Whether `tp.<key>`, as generic attribute access resolves it, is `expected`.
    template <typename Slot>
    bool finds(PyTypeObject *tp, PyObject *key, Slot slot, PyObject *expected) noexcept {
        if (tp->tp_getattro != PyObject_GenericGetAttr) return false;
#ifdef GRAFTERY_CACHES
        Known &k = known_[static_cast<int>(slot)];
        // The common case first, kept small enough to be inlined.
        if (tp == type_ && k != Unknown && current(tp) == version_) {
            ++counts_.hits;
            return k == Yes;
        }
        if (!fresh(tp)) return type_lookup(tp, key) == expected;
        if (k != Unknown) {
            ++counts_.hits;
            return k == Yes;
        }
        ++counts_.misses;
        const uint64_t before = version();
        PyObject *found = type_lookup(tp, key);
        // The look-up may have run code that changed the class: only a steady answer counts.
        if (version() == before && tp == type_) k = found == expected ? Yes : No;
        return found == expected;
#else
        (void)slot;
        return type_lookup(tp, key) == expected;
#endif
    }
    const CacheCounts &counts() const noexcept { return counts_; }
#ifdef GRAFTERY_WATCHERS
    Watchers *watchers = nullptr;
#endif

    static constexpr int kSlots = 128;

private:
    enum Known : signed char { Unknown, Yes, No };
#ifdef GRAFTERY_CACHES
    bool fresh(PyTypeObject *tp) noexcept {
#ifdef GRAFTERY_WATCHERS
        if (!watchers || watchers->type_id < 0) return false;
        if (tp == type_ && watchers->type_changes == version_) return true;
        // A watcher hears of a change only while the class has a version
        // tag: give it one (again) before trusting the answers.
        if (!PyUnstable_Type_AssignVersionTag(tp)) return false;
        if (tp != type_ && PyType_Watch(watchers->type_id, reinterpret_cast<PyObject *>(tp)) < 0) {
            PyErr_Clear();
            return false;
        }
        type_ = tp;
        version_ = watchers->type_changes;
#else
        if (!PyType_HasFeature(tp, Py_TPFLAGS_VALID_VERSION_TAG) || tp->tp_version_tag == 0)
            return false;
        if (tp == type_ && tp->tp_version_tag == version_) return true;
        type_ = tp;
        version_ = tp->tp_version_tag;
#endif
        for (auto &k : known_) k = Unknown;
        return true;
    }
    uint64_t version() const noexcept { return current(type_); }
    // The class's version now; a tag that is no longer valid reads as 0,
    // which no kept answer carries.
    uint64_t current(PyTypeObject *tp) const noexcept {
#ifdef GRAFTERY_WATCHERS
        (void)tp;
        return watchers->type_changes;
#else
        return PyType_HasFeature(tp, Py_TPFLAGS_VALID_VERSION_TAG) ? tp->tp_version_tag : 0;
#endif
    }
    PyTypeObject *type_ = nullptr;  // compared only, with its version
    uint64_t version_ = 0;
    Known known_[kSlots] = {};
#endif
    CacheCounts counts_;
};

#ifdef GRAFTERY_VERSION_TAGS
// One value of the last dict read, d[key] for one key, kept by the dict's
// identity and version tag and borrowed: nothing is kept alive, and a dict
// that has gone is never mistaken for a new one at its address.  (For the
// instance dicts of workshops, which come and go.)  As for NamespaceCache,
// only a dict whose look-ups run no code is kept.
class DictValue {
public:
    // d[key] into *found, borrowed (nullptr when missing, with an exception
    // set on error); false, with nothing looked up, when d holds a key other
    // than an exact str.
    bool find(PyObject *d, PyObject *key, PyObject **found) noexcept {
        if (d == dict_ && version_tag(d) == version_) {
            ++counts_.hits;
            *found = value_;
            return true;
        }
        ++counts_.misses;
        dict_ = nullptr;
        if (!only_str_keys(d)) return false;
        *found = PyDict_GetItemWithError(d, key);
        if (*found) {
            dict_ = d;
            version_ = version_tag(d);
            value_ = *found;
        }
        return true;
    }
    const CacheCounts &counts() const noexcept { return counts_; }

private:
    PyObject *dict_ = nullptr;  // compared only, with its version
    uint64_t version_ = 0;
    PyObject *value_ = nullptr;
    CacheCounts counts_;
};
#endif

}  // namespace graftery
