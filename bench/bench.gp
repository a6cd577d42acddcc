# The benchmark's chart: one panel per group of figures, each figure a pair of
# bars, measured (dark) beside its reference (light).
#   gnuplot -e "datafile='bench.dat'; outfile='bench.png'" bench/bench.gp
# bench.dat holds one block per panel, in the order of the titles below; a
# line is: "figure" measured reference "unit" "reference".
if (!exists("datafile")) datafile = 'bench.dat'
if (!exists("outfile")) outfile = 'bench.png'

set terminal pngcairo size 1600,900 font "DejaVu Sans,10"
set output outfile
set multiplot layout 3,2 title "Velmar over the virtual adapter: each figure measured (dark) beside its reference (light)" font ",13"

titles = "'firmware update (s)' 'report to input (ms)' 'processor time (% of one core)' 'frame decoder (MB/s)' 'frame decoder (instructions per byte)'"
logs = "0 0 1 1 0"

set style fill solid 0.85 border -1
set grid xtics
unset key
set offsets 0, graph 0.5, 0.5, 0.5
set lmargin 44
unset ytics
set ytics scale 0 font ",9"

do for [i = 1:words(logs)] {
  uselog = word(logs, i) + 0
  if (uselog) { set logscale x; xfloor = 1e-4 } else { unset logscale x; xfloor = 0 }
  set title word(titles, i)
  set yrange [*:*] reverse
  plot datafile index (i - 1) using 2:($0 - 0.18):(xfloor):2:($0 - 0.34):($0 - 0.02):ytic(1) \
         with boxxyerror lc rgb "#1f4e79" notitle, \
       '' index (i - 1) using 3:($0 + 0.18):(xfloor):3:($0 + 0.02):($0 + 0.34) \
         with boxxyerror lc rgb "#9dc3e6" notitle, \
       '' index (i - 1) using 2:($0 - 0.18):(sprintf(" %.3g", $2)) with labels left font ",8" notitle, \
       '' index (i - 1) using 3:($0 + 0.18):(sprintf(" %.3g %s", $3, strcol(5))) with labels left font ",8" notitle
}
unset multiplot
