#!/usr/bin/env python3
"""Writes tests/testthat/fixtures/nearest-hull-points.csv: sample sets in 2-D,
3-D and 4-D, and queries beside the corners of their convex hulls with the
exact value of the "boundary" rule, found in rational arithmetic.

Beside a corner the nearest point of the hull lies on a face a tiny weight
away from one of its corners, or just past it; rounded squared distances
cannot tell such points apart. The nearest point is the projection onto the
one face where its weights are positive and no sample lies beyond it
(q - x) . (p - x) <= 0 for every sample p: found by trying every set of up to
d samples, with floating point only to skip sets that are far from it.

Usage, from the package's directory: python3 tools/nearest-hull-points.py
Every line holds one sample (its coordinates and value) or one query (its
coordinates, the exact value rounded, the distance to the hull, the samples
of the face the nearest point lies on and their least weight there),
numbers in hexadecimal.
"""

import csv
import itertools
import math
import random
from fractions import Fraction

OUTPUT = "tests/testthat/fixtures/nearest-hull-points.csv"


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def minus(a, b):
    return [x - y for x, y in zip(a, b)]


def solve(matrix, rhs):
    """Gaussian elimination, exact for fractions; None when singular."""
    n = len(rhs)
    a = [row[:] + [r] for row, r in zip(matrix, rhs)]
    for j in range(n):
        pivot = max(range(j, n), key=lambda r: abs(a[r][j]))
        if a[pivot][j] == 0:
            return None
        a[j], a[pivot] = a[pivot], a[j]
        for r in range(j + 1, n):
            factor = a[r][j] / a[j][j]
            for c in range(j, n + 1):
                a[r][c] -= factor * a[j][c]
    x = [0] * n
    for j in reversed(range(n)):
        x[j] = (a[j][n] - sum(a[j][c] * x[c] for c in range(j + 1, n))) / a[j][j]
    return x


def project(corners, q):
    """The projection of q onto the flat of the corners: weights, point."""
    reference = corners[-1]
    edges = [minus(c, reference) for c in corners[:-1]]
    gram = [[dot(e, f) for f in edges] for e in edges]
    w = solve(gram, [dot(e, minus(q, reference)) for e in edges]) if edges else []
    if w is None:
        return None
    weights = list(w) + [1 - sum(w)]
    point = [sum(wj * c[i] for wj, c in zip(weights, corners)) for i in range(len(q))]
    return weights, point


def supports(points, weights, point, q, slack):
    """Whether the face's point is the nearest: weights positive, no sample
    beyond it (within `slack`, relative, for a rough floating-point look)."""
    if any(w <= -slack for w in weights):
        return False
    r = minus(q, point)
    size = math.sqrt(float(dot(r, r))) if slack else 0
    return all(dot(r, minus(p, point)) <= slack * size for p in points)


def nearest(points, q):
    """The exact nearest point of the hull of `points` (fractions) to q:
    the face's sample numbers, its weights and the point; None inside."""
    d = len(q)
    rough_points = [[float(x) for x in p] for p in points]
    rough_q = [float(x) for x in q]
    found = []
    for m in range(1, d + 1):
        for face in itertools.combinations(range(len(points)), m):
            rough = project([rough_points[i] for i in face], rough_q)
            if rough is None or not supports(rough_points, *rough, rough_q, 1e-6):
                continue
            exact = project([points[i] for i in face], q)
            if exact is not None and supports(points, *exact, q, 0):
                found.append((face, *exact))
    assert len(found) <= 1, found
    return found[0] if found else None


def to_fractions(rows):
    return [[Fraction(x) for x in row] for row in rows]


def random_samples(rng, count, d):
    # Few bits, as measured data have: the hull is not a lattice.
    return [[rng.getrandbits(20) / 2**20 for _ in range(d)] for _ in range(count)]


def random_values(rng, count):
    return [rng.randint(-2**14, 2**14) / 16 for _ in range(count)]


def query_beside_corner(rng, points, exact_points):
    """A query above a face of the hull (mostly a facet), beside one of its
    corners: from a random query whose nearest point lies on that face,
    moved parallel to the face until it is a tiny weight, of either sign,
    from the other corners. Several of the projections onto faces there
    have weights near zero."""
    d = len(points[0])
    want_facet = rng.random() < 0.7
    while True:
        q0 = [rng.uniform(-0.3, 1.3) for _ in range(d)]
        found = nearest(exact_points, to_fractions([q0])[0])
        if found is not None and len(found[0]) >= (d if want_facet else 2):
            face = found[0]
            break
    exact_q0 = to_fractions([q0])[0]
    corners = [exact_points[i] for i in face]
    _, on_flat = project(corners, exact_q0)
    tiny = [rng.choice([-1, 1]) * Fraction(rng.choice([1e-7, 1e-9, 3e-11, 1e-13, 1e-15, 0])) *
            Fraction(rng.uniform(0.5, 1)) for _ in face]
    corner = rng.randrange(len(face))
    tiny[corner] = 1 - (sum(tiny) - tiny[corner])
    target = [sum(w * c[i] for w, c in zip(tiny, corners)) for i in range(d)]
    return [float(x + t - y) for x, t, y in zip(exact_q0, target, on_flat)]


def rows_of_case(case, points, values, queries):
    exact_points = to_fractions(points)
    low, high = min(values), max(values)
    rows = []
    for p, v in zip(points, values):
        rows.append([case, len(p), "sample", " ".join(x.hex() for x in p), v.hex(), "", "", ""])
    for q in queries:
        face, weights, point = nearest(exact_points, to_fractions([q])[0])
        value = sum(w * Fraction(values[i]) for w, i in zip(weights, face))
        gap = minus(to_fractions([q])[0], point)
        distance = math.sqrt(float(dot(gap, gap)))
        assert distance > 0
        rows.append([case, len(q), "query", " ".join(x.hex() for x in q), float(value).hex(),
                     distance.hex(), " ".join(str(i + 1) for i in face),
                     float(min(weights)).hex()])
        print(case, len(q), "face", [i + 1 for i in face],
              "smallest weight %.3g" % float(min(weights)), "value range %g" % (high - low))
    return rows


def reported_case():
    """14 samples in space and a query whose nearest point lies on an edge,
    1.09e-9 of its length from one end."""
    numbers = lambda text: [float.fromhex(x) for x in text.split()]
    coordinates = numbers("""
        0x0p+0 0x1.9111ap-1 0x1.b963p-1 0x1.ee188p-3 0x1.6a518p-2 0x1.8538cp-2
        0x1.a297ap-1 0x1.5dcp-10 0x1.e5468p-2 0x1.be9c6p-1 0x1.e0efp-2 0x1.18b2p-4 0x1.ae01ep-1
        0x1.7a31p-3 0x1.a8082p-1 0x1.efdf8p-3 0x1.053d8p-3 0x1.bb78p-5 0x1.29c1p-2 0x1.9c638p-2
        0x1.ee3a8p-1 0x1.19078p-3 0x1.497f4p-1 0x1.da9f8p-3 0x1.22a8p-2 0x1.47788p-2 0x1.8ba7cp-1
        0x1.95dfp-2 0x1.a4b76p-1 0x1.d6ff8p-1 0x1.949cp-1 0x0p+0 0x1.41eaap-1 0x1.16a9cp-2
        0x1.76facp-1 0x1.42b8ep-1 0x1.51478p-1 0x1.bb3f8p-1 0x1.975d6p-1 0x1.4b936p-1 0x1.cc0c4p-2
        0x0p+0""")
    values = numbers("""
        0x1.ae126p+9 -0x1.f56cp+4 0x1.9788cp+8 -0x1.8a7ap+9 -0x1.c5dfp+7 0x1.125a6p+9
        0x1.21db2p+9 0x1.89fb4p+8 0x1.97594p+8 0x1.46612p+9 -0x1.78a3p+8 -0x1.33cep+5 0x1.95298p+8
        0x1.859cp+8""")
    query = numbers("0x1.b022caaf9928p-1 0x1.7b82d71d22b83p-3 0x1.b00820025f52ap-1")
    points = [coordinates[i:i + 3] for i in range(0, len(coordinates), 3)]
    return points, values, [query]


def main(seed=20270102, output=OUTPUT, sets=(3, 4, 5), per_set=10):
    rng = random.Random(seed)
    rows = rows_of_case(1, *reported_case())
    case = 1
    for d, count, how_many in zip((2, 3, 4), (9, 14, 14), sets):
        for _ in range(how_many):
            case += 1
            points = random_samples(rng, count, d)
            exact_points = to_fractions(points)
            queries = [query_beside_corner(rng, points, exact_points) for _ in range(per_set)]
            rows += rows_of_case(case, points, random_values(rng, count), queries)
    with open(output, "w", newline="") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["case", "dimension", "role", "coordinates", "value", "distance", "face",
                         "smallest_weight"])
        writer.writerows(rows)


if __name__ == "__main__":
    main()
