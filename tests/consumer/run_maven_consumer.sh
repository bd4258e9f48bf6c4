#!/usr/bin/env bash
# Takes the distribution in through Maven, offline, as a user without network would: installs
# both artifacts (jar, POM, Javadoc, sources) into a throwaway local repository with Debian's
# Maven and its packaged install plugin, then compiles the one-class project of
# tests/consumer/maven against it and runs it with the jar from that repository.
# The local repository is seeded with links into /usr/share/maven-repo, where Debian's packages
# keep Maven's plugins (a plain copy breaks their relative links).
# Usage: run_maven_consumer.sh SOURCE DIST VERSION WORK
set -euo pipefail
trap 'echo "$0: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$1
dist=$2
version=$3
work=$4
rm -rf "$work"
mkdir -p "$work/tmp"
unset CLASSPATH JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS MAVEN_OPTS MAVEN_ARGS
jar=$dist/bptsegment-$version.jar
repository=$work/repository
cp -rs /usr/share/maven-repo/. "$repository"
# No user settings (mirrors, proxies): only this repository, offline.
echo '<settings/>' >"$work/settings.xml"
mvn=(mvn -o -B -q -s "$work/settings.xml" -Dmaven.repo.local="$repository")

for artifact in bptsegment bptsegment-tools; do
  echo "== installing $artifact-$version into $repository"
  "${mvn[@]}" org.apache.maven.plugins:maven-install-plugin:3.1.0:install-file \
    -Dfile="$dist/$artifact-$version.jar" -DpomFile="$dist/$artifact-$version.pom" \
    -Djavadoc="$dist/$artifact-$version-javadoc.jar" -Dsources="$dist/$artifact-$version-sources.jar"
  for suffix in .jar .pom -javadoc.jar -sources.jar; do
    cmp "$dist/$artifact-$version$suffix" "$repository/tarvo/segment/$artifact/$version/$artifact-$version$suffix"
  done
done

echo "== compiling the Maven consumer against tarvo.segment:bptsegment:$version"
cp -r "$source_dir/tests/consumer/maven" "$work/consumer"
(cd "$work/consumer" && "${mvn[@]}" -Dbptsegment.version="$version" compile)
[ -f "$work/consumer/target/classes/example/MavenExample.class" ]
output=$(java -Djava.io.tmpdir="$work/tmp" \
  -cp "$work/consumer/target/classes:$repository/tarvo/segment/bptsegment/$version/bptsegment-$version.jar" \
  example.MavenExample)
[ "$output" = "$version true" ]
echo "== the Maven consumer runs: $output"
