#!/usr/bin/python3
"""Runs the field guide's pytest example of a program tested against p03 simulate, as printed.

usage: readme_example.py docs/field-guide.md P03_DIR
The Python block that starts with "# test_scale.py" is written to a scratch folder and run by
pytest there, with P03_DIR first on the PATH; the exit status is pytest's.
"""
import os
import re
import subprocess
import sys
import tempfile

readme, p03_dir = sys.argv[1], sys.argv[2]
blocks = re.findall(r"```python\n(.*?)```", open(readme, encoding="utf-8").read(), re.S)
example = [b for b in blocks if b.startswith("# test_scale.py")]
if len(example) != 1:
    sys.exit(readme + " has no example that starts with '# test_scale.py'")
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "test_scale.py"), "w", encoding="utf-8") as f:
        f.write(example[0])
    env = dict(os.environ, PATH=p03_dir + os.pathsep + os.environ.get("PATH", ""))
    sys.exit(subprocess.call([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_scale.py"],
                             cwd=folder, env=env))
