#!/usr/bin/env bash
# Checks the distribution the way a user of it would: compiles and runs the README's examples
# with the jar alone on a clean class path and no flag, then looks into the other three files.
# Usage: run_java_consumer.sh SOURCE DIST WORK
set -euo pipefail
trap 'echo "$0: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$1
dist=$2
work=$3
rm -rf "$work"
mkdir -p "$work/lib" "$work/tmp"
jar=$(ls "$dist"/bptsegment-*[0-9].jar)
version=$(basename "$jar" .jar)
version=${version#bptsegment-}
cp "$jar" "$work/lib/"
cp "$source_dir"/tests/consumer/java/*.java "$work/"
cd "$work"
unset CLASSPATH JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS

echo "== compiling and running the examples against $(basename "$jar") alone"
javac -cp "lib/$(basename "$jar")" Example.java ImageExample.java
[ "$(java -Djava.io.tmpdir="$work/tmp" -cp "lib/$(basename "$jar"):." Example)" = "true" ]
image_output=$(java -Djava.io.tmpdir="$work/tmp" -cp "lib/$(basename "$jar"):." ImageExample)
[ "$(echo "$image_output" | tail -1)" = "true" ]
grep -qx "100%" <<<"$image_output"
[ -s cutout.png ]
[ -z "$(ls tmp)" ]  # the native library's temporary copy is gone

echo "== the jar: manifest, module name, tool"
# Listings are read whole before grep looks at them: grep -q stops early, and the writer of a
# pipe it leaves would fail the script.
manifest=$(unzip -p "$jar" META-INF/MANIFEST.MF)
grep -q "^Implementation-Version: $version" <<<"$manifest"
grep -q "^Automatic-Module-Name: tarvo.segment" <<<"$manifest"
module=$(java --module-path "lib/$(basename "$jar")" --describe-module tarvo.segment)
grep -q "^tarvo.segment" <<<"$module"
[ "$(java -jar "lib/$(basename "$jar")" --version)" = "bptsegment $version" ]

echo "== Javadoc, sources and POM"
javadoc=$(unzip -l "$dist/bptsegment-$version-javadoc.jar")
grep -q " index.html$" <<<"$javadoc"
grep -q "tarvo/segment/image/ImageSegmenter.html$" <<<"$javadoc"
sources=$(unzip -l "$dist/bptsegment-$version-sources.jar")
grep -q "tarvo/segment/algorithm/BptSegmenter.java$" <<<"$sources"
grep -q "<artifactId>bptsegment</artifactId>" "$dist/bptsegment-$version.pom"
grep -q "<version>$version</version>" "$dist/bptsegment-$version.pom"
echo "== the distribution works on its own"
