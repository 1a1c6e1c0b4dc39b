"""The tarsel neural-network modelling package (native parts and stand-ins)."""
