#!/usr/bin/env bash
# Checks the distribution the way a user of it would: compiles and runs the README's examples
# with the library jar alone on a clean class path and no flag, runs the tools jar, then looks
# into both and into their Javadoc, sources and POMs.
# Usage: run_java_consumer.sh SOURCE DIST VERSION WORK
set -euo pipefail
trap 'echo "$0: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$1
dist=$2
version=$3
work=$4
rm -rf "$work"
mkdir -p "$work/lib" "$work/tmp"
jar=$dist/bptsegment-$version.jar
tools=$dist/bptsegment-tools-$version.jar
cp "$jar" "$tools" "$work/lib/"
cp "$source_dir"/tests/consumer/java/*.java "$work/"
cd "$work"
unset CLASSPATH JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS LD_LIBRARY_PATH
library=lib/$(basename "$jar")
# Fails when the extended regular expression matches a line of the text.
absent() {
  if grep -E "$1" <<<"$2"; then
    echo "unexpected: $1" >&2
    exit 1
  fi
}

echo "== compiling and running the examples against $(basename "$jar") alone"
javac -cp "$library" Example.java ImageExample.java
[ "$(java -Djava.io.tmpdir="$work/tmp" -cp "$library:." Example)" = "true" ]
image_output=$(java -Djava.io.tmpdir="$work/tmp" -cp "$library:." ImageExample)
[ "$(echo "$image_output" | tail -1)" = "true" ]
grep -qx "100%" <<<"$image_output"
[ -s cutout.png ]
[ -z "$(ls tmp)" ]  # the native library's temporary copy is gone

echo "== the library jar: manifest, module name, the APIs and the natives only"
# Listings are read whole before grep looks at them: grep -q stops early, and the writer of a
# pipe it leaves would fail the script.
manifest=$(unzip -p "$jar" META-INF/MANIFEST.MF)
grep -q "^Implementation-Version: $version" <<<"$manifest"
grep -q "^Automatic-Module-Name: tarvo.segment\s*$" <<<"$manifest"
absent "^Main-Class:" "$manifest"
module=$(java --module-path "$library" --describe-module tarvo.segment)
grep -q "^tarvo.segment" <<<"$module"
entries=$(unzip -Z1 "$jar")
grep -q "^tarvo/segment/algorithm/BptSegmenter.class$" <<<"$entries"
grep -q "^tarvo/segment/image/ImageSegmenter.class$" <<<"$entries"
grep -q "^native/linux-x86_64/libbptsegment.so$" <<<"$entries"
absent "^tarvo/segment/tools/|\.png$" "$entries"
echo "natives: $(grep '^native/.*\.so$' <<<"$entries" | tr '\n' ' ')"

echo "== the tools jar: java -jar with the library beside it, the tools and the photo only"
tools_manifest=$(unzip -p "$tools" META-INF/MANIFEST.MF)
grep -q "^Main-Class: tarvo.segment.tools.Segment" <<<"$tools_manifest"
grep -q "^Class-Path: $(basename "$jar")\s*$" <<<"$tools_manifest"
grep -q "^Implementation-Version: $version" <<<"$tools_manifest"
tools_entries=$(unzip -Z1 "$tools")
grep -q "^tarvo/segment/tools/Segment.class$" <<<"$tools_entries"
grep -q "^tarvo/segment/tools/paint/coffee.png$" <<<"$tools_entries"
absent "^tarvo/segment/(algorithm|image)/|^native/" "$tools_entries"
[ "$(java -Djava.io.tmpdir="$work/tmp" -jar "lib/$(basename "$tools")" --version)" = "bptsegment $version" ]

echo "== Javadoc, sources and POM of each"
for artifact in bptsegment bptsegment-tools; do
  javadoc=$(unzip -Z1 "$dist/$artifact-$version-javadoc.jar")
  grep -q "^index.html$" <<<"$javadoc"
  sources=$(unzip -Z1 "$dist/$artifact-$version-sources.jar")
  pom=$(cat "$dist/$artifact-$version.pom")
  grep -q "<artifactId>$artifact</artifactId>" <<<"$pom"
  grep -q "<version>$version</version>" <<<"$pom"
  for element in name description url licenses developers scm; do
    grep -q "<$element>" <<<"$pom"
  done
  case $artifact in
    bptsegment)
      grep -q "^tarvo/segment/image/ImageSegmenter.html$" <<<"$javadoc"
      grep -q "^tarvo/segment/algorithm/BptSegmenter.java$" <<<"$sources"
      absent "^tarvo/segment/tools/" "$sources" ;;
    bptsegment-tools)
      grep -q "^tarvo/segment/tools/Segment.html$" <<<"$javadoc"
      grep -q "^tarvo/segment/tools/paint/PaintWindow.java$" <<<"$sources"
      absent "^tarvo/segment/algorithm/" "$sources"
      # The tools depend on the library of the same version.
      tr -d ' \n' <<<"$pom" | grep -q "<dependency><groupId>tarvo.segment</groupId><artifactId>bptsegment</artifactId><version>$version</version></dependency>" ;;
  esac
done
echo "== the distribution works on its own"
