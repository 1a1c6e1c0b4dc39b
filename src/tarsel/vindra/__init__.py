"""Native parts of the tarsel.vindra package, with stand-ins for the rest."""


def __getattr__(name):
    # The version lives in pyproject.toml alone; the installed metadata gives
    # it at run time.  Read on first use: importing importlib.metadata costs
    # more than the native modules' own import.
    if name == "__version__":
        from importlib.metadata import version

        globals()["__version__"] = value = version("tarsel-vindra-native")
        return value
    raise AttributeError("module {0!r} has no attribute {1!r}".format(__name__, name))
