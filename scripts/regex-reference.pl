#!/usr/bin/perl
# Writes engine/tests/data/regex-reference.txt: what perl makes of each case of the regex table
# test, the reference the matcher is held against. Run once after changing a case:
#   perl scripts/regex-reference.pl > engine/tests/data/regex-reference.txt
# Each line: NAME, then our pattern, our replacement, the subject and perl's result, each in hex,
# separated by tabs. Perl reads its own form of the pattern and replacement where the syntax
# differs (it has no callouts, no (?J), and takes $+{name} for ${name}).
use strict;
use warnings;

# name, our pattern, our replacement, perl's pattern, perl's replacement (code), subject
my @cases = (
    ['KeepAfterEachDigit', '\d\K', ',', '\d\K', sub { ',' }, '123'],
    ['KeepAfterEachWord', '\w+\K', '!', '\w+\K', sub { '!' }, "ab cd\nef"],
    ['KeepInsideAMatch', 'a\Kb', 'X', 'a\Kb', sub { 'X' }, 'ababb'],
    ['KeepWithAlternatives', '(?:x|\d)\K', '-', '(?:x|\d)\K', sub { '-' }, 'x1y22'],
    ['KeepAndGroups', '(\w)\K(\w)', '<$2>', '(\w)\K(\w)', sub { "<$2>" }, 'abcde'],
    ['EmptyMatchesBetweenCharacters', 'x*', '-', 'x*', sub { '-' }, 'abc'],
    ['SharedNameFirstAlternative', '(?J)(?<n>a)|(?<n>b)', '[${n}]', '(?<n>a)|(?<n>b)', sub { "[$+{n}]" }, 'abc'],
    ['SharedNameSetOneWins', '(?J)(?:(?<n>x)|y)(?<n>\d)', '[${n}]', '(?:(?<n>x)|y)(?<n>\d)', sub { "[$+{n}]" },
     'x1 y2'],
    ['CalloutTextWithParenthesis', '(?C"(")abc|xyz', 'R', 'abc|xyz', sub { 'R' }, "no\nxyz\n"],
    ['CalloutTextWithBar', 'ab(?C"|")c|xyz', 'R', 'abc|xyz', sub { 'R' }, "xyz abc\n"],
    ['LiteralThenCalloutWithParenthesis', 'abc(?C"(")|xyz', 'R', 'abc|xyz', sub { 'R' }, "no\nxyz\n"],
    ['LiteralThenCalloutInBraces', 'abc(?C{(|})|xyz', 'R', 'abc|xyz', sub { 'R' }, "xyz\n"],
    ['CalloutTextWithBracket', '(?C{[})abc|xyz', 'R', 'abc|xyz', sub { 'R' }, "xyz\n"],
    ['NumberedCalloutBeforeBar', 'abc(?C1)|xyz', 'R', 'abc|xyz', sub { 'R' }, "xyz\n"],
    ['CommentWithParenthesis', '(?#()abc|xyz', 'R', 'abc|xyz', sub { 'R' }, "xyz\n"],
    ['QuotedParenthesis', '\Q(\Eabc|xyz', 'R', '\(abc|xyz', sub { 'R' }, "xyz (abc\n"],
    ['ExtendedComment', "(?x)abc # ( \n |xyz", 'R', "(?x)abc # ( \n |xyz", sub { 'R' }, "xyz abc\n"],
    ['LiteralAfterAGroup', '(?:a|b)cde', 'R', '(?:a|b)cde', sub { 'R' }, "bcde acd\n"],
);

sub hex_of { return unpack('H*', $_[0]); }

for my $c (@cases) {
    my ($name, $ours, $replacement, $perl, $code, $subject) = @$c;
    my $result = $subject;
    $result =~ s/$perl/$code->()/gme;
    print join("\t", $name, hex_of($ours), hex_of($replacement), hex_of($subject), hex_of($result)), "\n";
}
