"""The README's workshop example runs as written and prints what it says."""
import re
from pathlib import Path

import pytest

pytest.importorskip("tarsel.vindra.util.graftery")

README = Path(__file__).resolve().parent.parent / "README.md"


def test_workshop_example(capsys):
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)
    example = next(b for b in blocks if "ModelEngine" in b)
    exec(compile(example, "README.md", "exec"), {})
    out = capsys.readouterr().out
    promised = re.search(r"evaluate\(.*\)\)\s+# (\[.*\])", example).group(1)
    assert out.startswith('<?xml version="1.0" encoding="utf-8"?>')
    assert out.rstrip().endswith(promised)
