# Shared by the listing benchmarks (sourced, not run): the folder they list.

# make_listing_folder FOLDER COUNT: a folder of COUNT entries whose names and
# sizes vary like a real share's: short and long names, a few folders, sizes
# from bytes to megabytes (sparse). Needs python3.
make_listing_folder() {
  mkdir -p "$1"
  python3 - "$1" "$2" <<'PYTHON'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    if i % 50 == 0:
        os.mkdir(os.path.join(folder, "folder-%05d" % i))
        continue
    name = "file-%05d%s.dat" % (i, "-with-a-longer-name" * (i % 3))
    with open(os.path.join(folder, name), "wb") as f:
        f.truncate((i * 7919) % 5000000)
PYTHON
  chmod -R a+rX "$1"
}
