"""A client of QuillonMeter's remote interface, of Python's standard library alone.

Start the program with --serve (add --headless 0 to run without a window; --serve 0 picks a
free port). It writes its token to $XDG_RUNTIME_DIR/quillonmeter/api-token and where it listens
to api-server.json beside it; connect() reads both.

    import quillonmeter
    meter = quillonmeter.connect()
    meter.set_generator(tones=[{"start": 1000}], level=-6, running=True)
    reading = meter.measure({"tones": [{"start": 1000}], "level": -6})
    print(reading["left"]["thd_percent"])
    sweep = meter.run_sweep(kind="level", frequency=1000, start=-40, to=-20, step=10)
    for row in sweep["rows"]:
        print(row["level_dbfs"], row["channel"], row["thd_percent"])
"""

import json
import os
import time
import urllib.error
import urllib.request


class RemoteError(Exception):
    """An answer other than 2xx: its status and the program's error text."""

    def __init__(self, status, message):
        super().__init__(f"{status}: {message}")
        self.status = status
        self.message = message


def runtime_folder():
    """Where the program writes its token and discovery files."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        return os.path.join(runtime, "quillonmeter")
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not cache.startswith("/"):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "quillonmeter")


def connect(timeout_s=10.0):
    """A Meter for the program that serves now, waiting up to timeout_s for its files."""
    folder = runtime_folder()
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            with open(os.path.join(folder, "api-server.json"), encoding="utf-8") as f:
                server = json.load(f)
            with open(os.path.join(folder, "api-token"), encoding="utf-8") as f:
                token = f.read().strip()
            return Meter(server["url"], token)
        except (OSError, ValueError, KeyError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


class Meter:
    """The remote interface at `url` (ending in /api/v1/) with the bearer `token`."""

    def __init__(self, url, token):
        self.url = url if url.endswith("/") else url + "/"
        self.token = token

    def request(self, method, path, body=None, accept="application/json", timeout_s=90.0, retries=30):
        """The answer's body (JSON read, other types as text); 503 is asked again after its
        Retry-After, up to `retries` times."""
        data = None if body is None else json.dumps(body).encode("utf-8")
        for _ in range(retries + 1):
            request = urllib.request.Request(self.url + path, data=data, method=method)
            request.add_header("Authorization", "Bearer " + self.token)
            request.add_header("Accept", accept)
            if data is not None:
                request.add_header("Content-Type", "application/json")
            try:
                with urllib.request.urlopen(request, timeout=timeout_s) as answer:
                    text = answer.read().decode("utf-8")
                    kind = answer.headers.get("Content-Type", "")
                    return json.loads(text) if kind.startswith("application/json") else text
            except urllib.error.HTTPError as e:
                text = e.read().decode("utf-8", "replace")
                try:
                    message = json.loads(text).get("error", text)
                except ValueError:
                    message = text
                if e.code == 503 and retries > 0:
                    time.sleep(float(e.headers.get("Retry-After", "1")))
                    continue
                raise RemoteError(e.code, message) from None
        raise RemoteError(503, message)

    def status(self):
        return self.request("GET", "status")

    def set_generator(self, **state):
        """Sets what is given (tones, level or level_dbfs, dither, meter_bins, running); the state as
        it is."""
        return self.request("PUT", "generator", state)

    def readings(self, after=None, wait_s=10):
        """The latest readings; with `after` (a block), the first settled reading whose span
        begins after it."""
        if after is None:
            return self.request("GET", "readings")
        return self.request("GET", f"readings?after={int(after)}&wait={wait_s:g}", retries=0)

    def measure(self, generator, settle_s=0.0, wait_s=10.0):
        """Sets the generator, then the first settled reading made wholly after the change."""
        answer = self.request("POST", "measure", {"generator": generator, "settle_s": settle_s, "wait_s": wait_s},
                              retries=0)
        return answer["readings"]

    def start_sweep(self, **settings):
        """Starts a sweep (kind "frequency": from, to, points_per_octave, level_dbfs; kind
        "level": frequency, from, to, step; `start` stands for "from"); its id."""
        if "start" in settings:
            settings["from"] = settings.pop("start")
        return self.request("POST", "sweeps", settings)["id"]

    def sweep(self, sweep_id, since=0):
        """A sweep with its rows from point `since` on."""
        return self.request("GET", f"sweeps/{sweep_id}?since={int(since)}")

    def sweep_csv(self, sweep_id):
        return self.request("GET", f"sweeps/{sweep_id}", accept="text/csv")

    def run_sweep(self, poll_s=0.5, on_rows=None, **settings):
        """Runs a sweep to its end, fetching only the rows not yet seen; `on_rows` is called
        with each new batch. The sweep at its end, with all its rows."""
        sweep_id = self.start_sweep(**settings)
        rows = []
        while True:
            sweep = self.sweep(sweep_id, since=len(rows) // 2)
            if sweep["rows"] and on_rows is not None:
                on_rows(sweep["rows"])
            rows += sweep["rows"]
            if sweep["state"] != "running":
                sweep["rows"] = rows
                sweep["since"] = 0
                return sweep
            time.sleep(poll_s)

    def quit(self):
        return self.request("POST", "quit")
