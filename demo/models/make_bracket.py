#!/usr/bin/env python3
"""Writes bracket.obj: the demo's L-shaped bracket in millimetres, as triangles.

An L-profile 80 mm long and 60 mm high, 8 mm thick, extruded 40 mm, with two holes through the
base and one through the upright; centred on the origin, y up, the front face towards +z.
Every face is split on a grid so that neighbouring faces share their vertices; a grid cell that
holds a hole is a square around it, fanned to the hole's rim. Each rim is also written as a
`# circle` comment (centre, normal, radius) so that a viewer can draw it as a true curve.

Run: python3 demo/models/make_bracket.py > demo/models/bracket.obj
"""

import math

LENGTH, HEIGHT, THICKNESS, DEPTH = 80.0, 60.0, 8.0, 40.0
SHIFT = (-LENGTH / 2, -HEIGHT / 2, -DEPTH / 2)
SEGMENTS = 48  # points on a rim; a multiple of 4
MARGIN = 3.0  # from a hole's rim to the square around it

# Holes: centre (modelling frame, on the axis), radius, axis index, extent along the axis.
BASE_HOLES = [((44.0, 0.0, 20.0), 5.0), ((66.0, 0.0, 20.0), 5.0)]  # along y, 0 to THICKNESS
UPRIGHT_HOLE = ((0.0, 40.0, 20.0), 6.0)  # along x, 0 to THICKNESS

points = []
index = {}
triangles = []
circles = []


def vertex(p):
    key = tuple(round(c, 9) for c in p)
    if key not in index:
        index[key] = len(points)
        points.append(key)
    return index[key]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def triangle(a, b, c, outward):
    """Adds a triangle wound counter-clockwise seen from `outward`'s side."""
    pa, pb, pc = points[a], points[b], points[c]
    if dot(cross(sub(pb, pa), sub(pc, pa)), outward) < 0:
        b, c = c, b
    triangles.append((a, b, c))


def at(u, v, w, axes):
    p = [0.0, 0.0, 0.0]
    p[axes[0]], p[axes[1]], p[axes[2]] = u, v, w
    return tuple(p)


def rim(cu, cv, w, r, axes):
    """The rim's vertices, counter-clockwise in (u, v) from angle 0."""
    out = []
    for i in range(SEGMENTS):
        a = 2 * math.pi * i / SEGMENTS
        out.append(vertex(at(cu + r * math.cos(a), cv + r * math.sin(a), w, axes)))
    return out


def face(u_range, v_range, w, axes, normal, holes):
    """A planar rectangle at coordinate `w` of axis axes[2], over axes[0] x axes[1]."""
    us = sorted({u_range[0], u_range[1]} | {h[0] + d for h in holes for d in (-h[2] - MARGIN, h[2] + MARGIN)})
    vs = sorted({v_range[0], v_range[1]} | {h[1] + d for h in holes for d in (-h[2] - MARGIN, h[2] + MARGIN)})
    for i in range(len(us) - 1):
        for j in range(len(vs) - 1):
            u0, u1, v0, v1 = us[i], us[i + 1], vs[j], vs[j + 1]
            corner = [vertex(at(u, v, w, axes)) for u, v in ((u1, v1), (u0, v1), (u0, v0), (u1, v0))]
            hole = next((h for h in holes if abs(h[0] - (u0 + u1) / 2) < 1e-9 and abs(h[1] - (v0 + v1) / 2) < 1e-9), None)
            if hole is None:
                triangle(corner[0], corner[1], corner[2], normal)
                triangle(corner[0], corner[2], corner[3], normal)
                continue
            ring = rim(hole[0], hole[1], w, hole[2], axes)
            quarter = SEGMENTS // 4
            # corner[k] sits at 45 + 90k degrees; the rim point at 90k degrees faces the side
            # between corner[k - 1] and corner[k].
            for k in range(4):
                triangle(corner[k - 1], corner[k], ring[k * quarter], normal)
                for s in range(quarter):
                    triangle(corner[k], ring[k * quarter + s], ring[(k * quarter + s + 1) % SEGMENTS], normal)


def wall(centre, r, axis, length):
    """The inside of a hole: its normals point at the axis, away from the material."""
    axes = [a for a in range(3) if a != axis] + [axis]
    cu, cv = centre[axes[0]], centre[axes[1]]
    near = rim(cu, cv, 0.0, r, axes)
    far = rim(cu, cv, length, r, axes)
    for i in range(SEGMENTS):
        j = (i + 1) % SEGMENTS
        mid = 2 * math.pi * (i + 0.5) / SEGMENTS
        inward = at(-math.cos(mid), -math.sin(mid), 0.0, axes)
        triangle(near[i], near[j], far[j], inward)
        triangle(near[i], far[j], far[i], inward)
    for w in (0.0, length):
        c = [0.0, 0.0, 0.0]
        c[axes[0]], c[axes[1]], c[axis] = cu, cv, w
        n = [0.0, 0.0, 0.0]
        n[axis] = 1.0
        circles.append((tuple(c), tuple(n), r))


X, Y, Z = 0, 1, 2
base = [(h[0][0], h[0][2], h[1]) for h in BASE_HOLES]  # (x, z, r)
upright = [(UPRIGHT_HOLE[0][1], UPRIGHT_HOLE[0][2], UPRIGHT_HOLE[1])]  # (y, z, r)

# Front and back: the L-profile as three rectangles that share their corners.
for z, n in ((0.0, (0, 0, -1)), (DEPTH, (0, 0, 1))):
    face((0, THICKNESS), (0, THICKNESS), z, (X, Y, Z), n, [])
    face((0, THICKNESS), (THICKNESS, HEIGHT), z, (X, Y, Z), n, [])
    face((THICKNESS, LENGTH), (0, THICKNESS), z, (X, Y, Z), n, [])
face((0, LENGTH), (0, DEPTH), 0.0, (X, Z, Y), (0, -1, 0), base)  # bottom
face((THICKNESS, LENGTH), (0, DEPTH), THICKNESS, (X, Z, Y), (0, 1, 0), base)  # base top
face((0, THICKNESS), (0, DEPTH), HEIGHT, (X, Z, Y), (0, 1, 0), [])  # upright top
face((0, THICKNESS), (0, DEPTH), LENGTH, (Y, Z, X), (1, 0, 0), [])  # base end
face((0, HEIGHT), (0, DEPTH), 0.0, (Y, Z, X), (-1, 0, 0), upright)  # outer
face((THICKNESS, HEIGHT), (0, DEPTH), THICKNESS, (Y, Z, X), (1, 0, 0), upright)  # inner
for centre, r in BASE_HOLES:
    wall(centre, r, Y, THICKNESS)
wall(UPRIGHT_HOLE[0], UPRIGHT_HOLE[1], X, THICKNESS)


def fmt(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


print("# The demo's L-shaped bracket, millimetres, y up; made by make_bracket.py.")
for c, n, r in circles:
    c = [c[i] + SHIFT[i] for i in range(3)]
    print("# circle " + " ".join(fmt(x) for x in (*c, *n, r)))
print("o bracket")
for p in points:
    print("v " + " ".join(fmt(p[i] + SHIFT[i]) for i in range(3)))
for t in triangles:
    print("f %d %d %d" % (t[0] + 1, t[1] + 1, t[2] + 1))
