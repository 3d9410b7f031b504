"""The figures of how kml2csv scales over the processors and what its options
cost, in paired rounds (each round runs every command once, in turn, so that
a busy machine slows all of them alike). Run by `bench/compare --goals`,
which makes the files and passes them:

    compare_goals.py WORK RUNS KML2CSV FLOOR [BEFORE]

WORK holds big.kml (1 GiB of points), small.kml (10 MB) and places.kml
(the points of --count); a track file and a KMZ are made here. FLOOR is
vestorn_memchr_floor, BEFORE an earlier kml2csv ('' for none).
"""

import os
import statistics
import subprocess
import sys
import time
import zipfile

work, runs, kml2csv, floor = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
before = sys.argv[5] if len(sys.argv) > 5 else ""
processors = len(os.sched_getaffinity(0))
P = min(processors, 8)
SIX = min(processors, 6)
big, small, places = work + "/big.kml", work + "/small.kml", work + "/places.kml"

# About 100 MB: one track of a million points with their times and three
# arrays.
track = work + "/track.kml"
with open(track, "w") as f:
    n = 1_000_000
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<kml xmlns:gx="http://www.google.com/kml/ext/2.2"><Document>\n'
            "<Placemark><name>Long ride</name><gx:Track>\n")
    f.write("".join("<when>2020-01-01T%02d:%02d:%02dZ</when>\n" % (j // 3600 % 24, j // 60 % 60, j % 60)
                    for j in range(n)))
    f.write("".join("<gx:coord>%.6f %.6f %d</gx:coord>\n" % (j * 1e-4 % 360 - 180, j * 7e-5 % 170 - 85, j % 900)
                    for j in range(n)))
    f.write('<ExtendedData><SchemaData schemaUrl="#s">\n')
    for name in ("heartrate", "cadence", "power"):
        f.write('<gx:SimpleArrayData name="%s">\n' % name)
        f.write("".join("<gx:value>%d</gx:value>\n" % (j % 200) for j in range(n)))
        f.write("</gx:SimpleArrayData>\n")
    f.write("</SchemaData></ExtendedData></gx:Track></Placemark>\n</Document></kml>\n")
kmz = work + "/places.kmz"
with zipfile.ZipFile(kmz, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(places, "doc.kml")


def cpus(n):
    return ["taskset", "-c", "0" if n == 1 else "0-%d" % (n - 1)]


jobs = {}  # name: argv, in the order run
counts = sorted({1, 2, P, SIX, processors})
for n in counts:
    jobs["big %d" % n] = cpus(n) + [kml2csv, big]
    jobs["floor %d" % n] = cpus(n) + [floor, big, str(n)]
    if before:
        jobs["before big %d" % n] = cpus(n) + [before, big]
jobs["cat"] = ["cat", big]
jobs["small 1"] = cpus(1) + [kml2csv, small]
jobs["small all"] = [kml2csv, small]
jobs["track 1"] = cpus(1) + [kml2csv, track]
jobs["track P"] = cpus(P) + [kml2csv, track]
jobs["track"] = [kml2csv, track]
jobs["track --track-data"] = [kml2csv, "--track-data", track]
jobs["track --all"] = [kml2csv, "--all", track]
OPTIONS = ("--ids", "--folders", "--time", "--data", "--table", "--all")
jobs["places"] = [kml2csv, places]
for option in OPTIONS:
    jobs["places " + option] = [kml2csv, option, places]
jobs["kmz"] = [kml2csv, kmz]

seconds = {name: [] for name in jobs}
for round_ in range(runs + 1):  # round 0 warms the caches
    print("round %d of %d..." % (round_, runs), file=sys.stderr)
    for name, argv in jobs.items():
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, _ = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("compare: %s failed" % " ".join(argv))
        if round_:
            seconds[name].append(took)

# The peak memory under /usr/bin/time, a small program: a child of this one
# would count this one's memory, which it had before it became kml2csv.
peak_kib = {}
memory_jobs = ["big %d" % n for n in counts] + ["track --all"]
if before:
    memory_jobs += ["before big %d" % n for n in counts]
for name in memory_jobs:
    report = subprocess.run(["/usr/bin/time", "-f", "%M"] + jobs[name], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=True, text=True).stderr
    peak_kib[name] = int(report.split()[-1])


def median(name):
    return statistics.median(seconds[name])


def ratio(a, b):
    """The ratio of two commands' medians, and the spread of the rounds' own."""
    each = sorted(x / y for x, y in zip(seconds[a], seconds[b]))
    return "%6.2f   rounds %.2f..%.2f" % (median(a) / median(b), each[0], each[-1])


size = os.path.getsize(big)
print()
print("%d processors, P = %d; %d paired rounds, medians (the rounds' own ratios beside them)"
      % (processors, P, runs))
print("%-44s %s" % ("figure", "measured"))
print("1 GiB of points, GB/s by processors:  " + "  ".join(
    "%d: %.2f" % (n, size / median("big %d" % n) / 1e9) for n in counts))
if before:
    print("  the build before:                   " + "  ".join(
        "%d: %.2f" % (n, size / median("before big %d" % n) / 1e9) for n in counts))
print("%-44s %s   goal >= %.1f" % ("1 processor / %d processors" % P, ratio("big 1", "big %d" % P),
                                    1.6 if P == 2 else 0.7 * P))
print("%-44s %s   goal >= 1.6" % ("1 processor / 2 processors", ratio("big 1", "big 2")))
print("%-44s %s   goal <= 1.05" % ("all %d processors / %d" % (processors, SIX),
                                   ratio("big %d" % processors, "big %d" % SIX)))
print("%-44s %6.2f GB/s" % ("1 processor", size / median("big 1") / 1e9))
if before:
    print("%-44s %s   goal >= 0.98" % ("1 processor, the build before / this",
                                       ratio("before big 1", "big 1")))
    print("%-44s %s" % ("all processors, the build before / this",
                        ratio("before big %d" % processors, "big %d" % processors)))
print("%-44s %s   goal <= 2" % ("/dev/null / cat, all processors", ratio("big %d" % processors, "cat")))
print("%-44s %6.2f GB/s on 1, %.2f on %d" % ("the floor (pread + memchr('<'))",
                                            size / median("floor 1") / 1e9,
                                            size / median("floor %d" % P) / 1e9, P))
print("%-44s %s   goal <= 3" % ("kml2csv / the floor, 1 processor", ratio("big 1", "floor 1")))
print("%-44s %s   goal <= 4" % ("kml2csv / the floor, %d processors" % P,
                                ratio("big %d" % P, "floor %d" % P)))
print("%-44s %s   goal <= 1.0" % ("10 MB: all processors / 1", ratio("small all", "small 1")))
print("%-44s %s   goal <= 0.6" % ("100 MB track: %d processors / 1" % P, ratio("track P", "track 1")))
for option in OPTIONS:
    print("%-44s %s   goal <= %s" % ("%s on points without its data / default" % option,
                                     ratio("places " + option, "places"),
                                     "1.5" if option == "--all" else "1.15"))
print("%-44s %s   goal <= 1.15" % ("--track-data on the track / default", ratio("track --track-data", "track")))
print("%-44s %s   goal <= 3" % ("--all on the track / default", ratio("track --all", "track")))
print("%-44s %s   goal <= 1.3" % ("KMZ / the same KML", ratio("kmz", "places")))
print("%-44s %s   goal < 64 MiB" % ("peak memory, 1 GiB, by processors", "  ".join(
    "%d: %.1f MiB" % (n, peak_kib["big %d" % n] / 1024) for n in counts)))
if before:
    print("%-44s %s" % ("  the build before", "  ".join(
        "%d: %.1f MiB" % (n, peak_kib["before big %d" % n] / 1024) for n in counts)))
print("%-44s %.1f MiB" % ("peak memory, the 100 MB track, --all", peak_kib["track --all"] / 1024))
