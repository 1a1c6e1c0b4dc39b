#: The installed distribution's version.
__version__: str
