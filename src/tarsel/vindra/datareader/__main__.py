"""``python -m tarsel.vindra.datareader``: the ``vindra-inspect`` command."""

import sys

from .inspectcli import console

sys.exit(console())
