# The lines of a terminal recording as the terminal shows them, for the tests that run the program on a
# pseudo-terminal (source this file). A carriage return sends the cursor back to the start of the line,
# where later text overwrites what was there; a backspace moves it one column back; ESC [ K erases from
# the cursor to the end of the line; other escape sequences change nothing on the line. Blanks at the end
# of a line are not shown, so they are dropped. A line feed ends the line (the pseudo-terminal sends one
# as carriage return and line feed).
#
#   screen_lines < recording
screen_lines() {
    LC_ALL=C awk '
        {
            shown = ""; column = 0; n = length($0)
            for (k = 1; k <= n; k++) {
                c = substr($0, k, 1)
                if (c == "\r") { column = 0; continue }
                if (c == "\b") { if (column > 0) column--; continue }
                if (c == "\033") {
                    # ESC [ parameters final-letter: only the erase to the end of the line (K) matters here.
                    if (substr($0, k + 1, 1) == "[") {
                        k += 2
                        while (k <= n && substr($0, k, 1) ~ /[0-9;?]/) k++
                        if (substr($0, k, 1) == "K") shown = substr(shown, 1, column)
                    }
                    continue
                }
                while (length(shown) < column) shown = shown " "
                shown = substr(shown, 1, column) c substr(shown, column + 2)
                column++
            }
            sub(/ +$/, "", shown)
            print shown
        }'
}
