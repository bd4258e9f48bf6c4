#!/usr/bin/env bash
# Checks the distribution the way a user of it would: compiles and runs the README's examples
# with the jar alone on a clean class path and no flag, then looks into the other three files.
# Usage: run_java_consumer.sh SOURCE DIST WORK
set -euo pipefail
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
echo "$image_output" | grep -qx "100%"
[ -s cutout.png ]
[ -z "$(ls tmp)" ]  # the native library's temporary copy is gone

echo "== the jar: manifest, module name, tool"
unzip -p "$jar" META-INF/MANIFEST.MF | grep -q "^Implementation-Version: $version"
unzip -p "$jar" META-INF/MANIFEST.MF | grep -q "^Automatic-Module-Name: tarvo.segment"
java --module-path "lib/$(basename "$jar")" --describe-module tarvo.segment | grep -q "^tarvo.segment"
[ "$(java -jar "lib/$(basename "$jar")" --version)" = "bptsegment $version" ]

echo "== Javadoc, sources and POM"
unzip -l "$dist/bptsegment-$version-javadoc.jar" | grep -q " index.html$"
unzip -l "$dist/bptsegment-$version-javadoc.jar" | grep -q "tarvo/segment/image/ImageSegmenter.html$"
unzip -l "$dist/bptsegment-$version-sources.jar" | grep -q "tarvo/segment/algorithm/BptSegmenter.java$"
grep -q "<artifactId>bptsegment</artifactId>" "$dist/bptsegment-$version.pom"
grep -q "<version>$version</version>" "$dist/bptsegment-$version.pom"
echo "== the distribution works on its own"
