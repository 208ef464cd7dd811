"""Real token counts of texts (o200k and cl100k) through count.js beside this file.

Needs `npm ci --ignore-scripts` in this folder once.
"""

import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


class Tokenizers:
    def __init__(self):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "count.js")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, cwd=HERE)

    def count(self, text):
        """(o200k, cl100k) tokens of `text`."""
        self.proc.stdin.write(json.dumps(text) + "\n")
        self.proc.stdin.flush()
        o200k, cl100k = self.proc.stdout.readline().split()
        return int(o200k), int(cl100k)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
