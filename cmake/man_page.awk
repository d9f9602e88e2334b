# Turns a program's help (standard input) into a man page (roff, standard
# output), by the help's shape rather than its words:
#   awk -f man_page.awk -v name=tracelet -v section=1 -v version=1.0.0 \
#       -v summary="what it does" -v manual="User Commands" < help
#
#   Usage: name ...           the synopsis (with indented lines after it)
#   text                      paragraphs: the description
#   Heading:                  a group of options (a line ending in ':'
#                             followed by options), or a section of its own
#     -o, --opt ARG  text     an option: names and arguments, two spaces or
#                   text      more, the text; deeper lines go on with it
#     other indented lines    kept line by line
#   Label words: text         after the options: a section named by the label
#                             ("Exit status: ..." gives EXIT STATUS)
# Paragraphs after the options without a label join the description. Every
# option becomes a tagged paragraph, whatever the grouping.

{
    sub(/\r$/, "")
    # Tabs to spaces, to the next multiple of eight.
    s = ""
    for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == "\t") { s = s " "; while (length(s) % 8) s = s " " } else s = s c
    }
    line[++n] = s
}

function indent(s) { match(s, /^ */); return RLENGTH }
function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
function blank(s) { return s ~ /^ *$/ }
function is_option(s) { return indent(s) >= 1 && indent(s) <= 8 && substr(s, indent(s) + 1, 1) == "-" }
function is_heading(s) { return indent(s) == 0 && s ~ /^[^ -].*: *$/ && length(trim(s)) <= 60 }

# Roff text: backslashes printed as such, a hyphen that starts a word (an
# option, '-' for standard output) and the rest of that word as minus signs.
function esc(s,   out, i, c, prev, word) {
    out = ""; prev = " "; word = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") { out = out "\\e"; word = 0 }
        else if (c == "-" && (word || index(" ([{'\"/=,", prev) > 0)) { out = out "\\-"; word = 1 }
        else {
            if (c !~ /[A-Za-z0-9_?=]/) word = 0
            out = out c
        }
        prev = c
    }
    return out
}

# A text line for roff: one that starts with a control character is guarded.
function text_line(s) {
    s = esc(trim(s))
    if (s ~ /^[.']/) s = "\\&" s
    return s
}

# A form of the command: an optional part ("[-o DIR]") is not broken
# across lines.
function synopsis_line(s,   out, i, c, depth) {
    s = text_line(s); out = ""; depth = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "[") depth++
        else if (c == "]" && depth > 0) depth--
        out = out (c == " " && depth > 0 ? "\\ " : c)
    }
    return out
}

function quoted(s) { gsub(/"/, "\\(dq", s); return "\"" s "\"" }

# An option's tag: each name bold, its argument's words in italics.
function tag(names,   count, parts, i, k, p, out, rest, c, tok) {
    count = split(names, parts, /, +/)
    out = ""
    for (i = 1; i <= count; i++) {
        p = parts[i]
        match(p, /^-[-A-Za-z0-9?_]*/)
        out = out (i > 1 ? ", " : "") "\\fB" esc(substr(p, 1, RLENGTH)) "\\fR"
        rest = substr(p, RLENGTH + 1); tok = ""
        for (k = 1; k <= length(rest) + 1; k++) {
            c = substr(rest, k, 1)
            if (c != "" && index("[]=|, ", c) == 0) { tok = tok c; continue }
            if (tok ~ /^-+$/) gsub(/-/, "\\-", tok)  # "[=-]": '-' for standard output
            else if (tok != "") tok = "\\fI" esc(tok) "\\fR"
            out = out tok c; tok = ""
        }
    }
    return out
}

function emit(s) { body[target] = body[target] s "\n" }
function end_block() {
    if (verbatim) emit(".fi")
    verbatim = 0; mode = ""
}
function open_section(title) {
    sections++; heads[sections] = title; target = "s" sections
}

END {
    i = 1
    while (i <= n && blank(line[i])) i++
    # The synopsis: the usage line and the indented lines under it, one
    # form of the command each.
    forms = 0
    if (i <= n && line[i] ~ /^[Uu]sage: */) {
        s = line[i]; sub(/^[Uu]sage: */, "", s); form[++forms] = trim(s); i++
        while (i <= n && !blank(line[i]) && indent(line[i]) > 0) form[++forms] = trim(line[i++])
    }

    target = "desc"; mode = ""; verbatim = 0; options = 0; sections = 0
    for (; i <= n; i++) {
        s = line[i]
        if (blank(s)) { end_block(); continue }
        if (is_option(s)) {
            end_block()
            if (!options) { options = 1; target = "opts" } else if (target == "desc") target = "opts"
            opt_indent = indent(s); s = trim(s)
            p = index(s, "  ")
            names = p ? substr(s, 1, p - 1) : s
            text = p ? trim(substr(s, p)) : ""
            emit(".TP"); emit(tag(names))
            if (text != "") emit(text_line(text))
            mode = "option"
            continue
        }
        if (mode == "option" && indent(s) > opt_indent) { emit(text_line(s)); continue }
        if (is_heading(s) && mode != "paragraph" && mode != "heading") {
            end_block()
            for (j = i + 1; j <= n && blank(line[j]); j++) ;
            title = trim(s); sub(/ *: *$/, "", title)
            if (j <= n && is_option(line[j])) {
                target = "opts"; options = 1
                emit(".SS " quoted(title))
            } else if (options) {
                open_section(toupper(title))
            } else {
                emit(".SS " quoted(title))
            }
            mode = "heading"
            continue
        }
        if (indent(s) > 0 && mode != "paragraph") {
            if (!verbatim) { end_block(); emit(".PP"); emit(".nf"); verbatim = 1; mode = "verbatim" }
            emit("\\&" esc(s))
            continue
        }
        if (mode != "paragraph") {
            end_block()
            if (options) {
                # A paragraph after the options: a section when it starts
                # with a short label, else more of the description (or of
                # the section it is in).
                label = ""
                if (match(s, /^[A-Z][A-Za-z ]*: /) && RLENGTH <= 32 && split(substr(s, 1, RLENGTH - 2), words, " ") <= 3)
                    label = substr(s, 1, RLENGTH - 2)
                if (label != "") { open_section(toupper(label)); s = substr(s, RLENGTH + 1) }
                else if (target == "opts") target = "desc"
            }
            emit(".PP")
            mode = "paragraph"
        }
        emit(text_line(s))
    }
    end_block()

    print ".TH " toupper(name) " " section " \"\" " quoted(name " " version) " " quoted(manual)
    print ".SH NAME"
    print name " \\- " esc(summary)
    print ".SH SYNOPSIS"
    print ".nh"
    print ".ad l"
    if (forms == 0) form[++forms] = name
    for (k = 1; k <= forms; k++) {
        s = form[k]
        if (k > 1) print ".br"
        if (substr(s, 1, length(name) + 1) == name " ") s = substr(s, length(name) + 2)
        else if (s == name) s = ""
        print ".B " name
        if (s != "") print synopsis_line(s)
    }
    print ".ad"
    print ".hy"
    if (body["desc"] != "") { print ".SH DESCRIPTION"; printf "%s", body["desc"] }
    if (body["opts"] != "") { print ".SH OPTIONS"; printf "%s", body["opts"] }
    for (k = 1; k <= sections; k++) { print ".SH " quoted(heads[k]); printf "%s", body["s" k] }
}
