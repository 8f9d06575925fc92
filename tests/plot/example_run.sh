# Sourced by the plot scripts: runs the bundled example coil in the folder $work with the reports that
# coilfreq-plot reads switched on (room report at 4 digits, border matrix, voltage matrix at 3 digits),
# leaving $work/results.txt. Needs $coilfreq and $example.
cp "$example"/* "$work/"
cat >"$work/options.txt" <<'OPTIONS'
10000 0 1 1e-6 100000
4 0 1 0 3
4 4
OPTIONS
(cd "$work" && "$coilfreq" >stdout.txt 2>stderr.txt) || { cat "$work/stderr.txt"; exit 1; }
