"""Times SciPy's LinearNDInterpolator on one data set, in a process of its own.

Same arguments and output as worker.R: TOOL DATA_DIR D N M QUERIES OUT_FILE
MAX_REPS, where TOOL is "scipy", "scipy_one" (the queries ONE_QUERY_CALLS
times a call each, timed together, and the time of one call reported, as
worker.R does) or "none" (the process with its data only).
"""
import gc
import statistics
import sys
import time

import numpy as np
from scipy.interpolate import LinearNDInterpolator
from scipy.spatial import Delaunay

ONE_QUERY_CALLS = 2000


def read_doubles(data_dir, name, count, d):
    return np.fromfile(f"{data_dir}/{name}", dtype=np.float64, count=count * d).reshape(count, d)


def elapsed(f):
    gc.collect()
    start = time.perf_counter()
    value = f()
    return time.perf_counter() - start, value


def median_time(f, max_reps):
    """Median of several runs (five, or three when one run takes over 2 s) and the last value."""
    first, value = elapsed(f)
    reps = min(3, max_reps) if first > 2 else max_reps
    times = [first]
    for _ in range(reps - 1):
        t, value = elapsed(f)
        times.append(t)
    return statistics.median(times), len(times), value


def main():
    tool, data_dir, d, n, m, query_set, out_file, max_reps = sys.argv[1:9]
    d, n, m, max_reps = int(d), int(float(n)), int(float(m)), int(max_reps)
    points = read_doubles(data_dir, "points.bin", n, d)
    values = read_doubles(data_dir, "values.bin", n, 1).ravel()
    queries = read_doubles(data_dir, f"{query_set}.bin", m, d)
    if tool == "none":
        np.zeros(0).tofile(out_file)
        print("timing NA NA NA 0")
        return
    build, _, f = median_time(lambda: LinearNDInterpolator(Delaunay(points), values), max_reps)
    calls = ONE_QUERY_CALLS if tool == "scipy_one" else 1

    def query_calls():
        for _ in range(calls):
            result = f(queries)
        return result

    query, reps, result = median_time(query_calls, max_reps)
    query /= calls
    result.astype(np.float64).tofile(out_file)
    print("timing", build, query, build + query, reps)


main()
