#!/usr/bin/env bash
# Structural check, like a compiler warning: the folders under src/ depend one way, downwards,
# in the order below (the README's layout table gives the same order). A file may include
# headers of its own folder and of the folders before it; the program's folder, app/, is split
# the same way into sub-folders, each a library of its own. The engine and the generator
# include no Qt and no platform header; app/faces includes no Qt. Lists every offending include and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

order=(common endpointlib settings generator mixer audio engine errorlog levels report measure requests plans session library views
       app/faces app/controls app/meter app/generatorpage app/signalview app/sweep app/library app/window app/pathcheck app/remote app/plan
       app/program)
# System headers the engine and the generator may use besides the C++ standard library: the
# transforms, the linear algebra and the compiler's vector intrinsics.
plain_extras='^(fftw3\.h|Eigen/[A-Za-z]+|immintrin\.h|emmintrin\.h)$'

declare -A rank
for i in "${!order[@]}"; do
    rank[${order[$i]}]=$i
done

offences=0
report() {  # report FILE:LINE TEXT WHY
    echo "$1: $2  <- $3"
    offences=$((offences + 1))
}

files=0
for folder in "${order[@]}"; do
    [ -d "src/$folder" ] || continue
    while IFS= read -r file; do
        files=$((files + 1))
        while IFS=: read -r line text; do
            target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
            if [ "$target" = app ]; then  # app/ counts by its sub-folders
                target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"app\/([^/"]+)\/.*/app\/\1/' <<<"$text")
            fi
            if [ -z "${rank[$target]+set}" ]; then
                report "$file:$line" "$text" "not a folder of src/"
            elif [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
                report "$file:$line" "$text" "$target/ lies above $folder/"
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' "$file" || true)
        if [ "$folder" = app/faces ]; then
            while IFS=: read -r line text; do
                report "$file:$line" "$text" "$folder/ includes no Qt"
            done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" || true)
        fi
        if [ "$folder" = engine ] || [ "$folder" = generator ]; then
            while IFS=: read -r line text; do
                header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$text")
                if [[ ! $header =~ $plain_extras && ($header == Q* || $header == */* || $header == *.h) ]]; then
                    report "$file:$line" "$text" "$folder/ includes no Qt and no platform header"
                fi
            done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" || true)
        fi
    done < <(find "src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

for dir in src/*/ src/app/*/; do
    name=${dir#src/}
    name=${name%/}
    [ "$name" = app ] && continue
    if [ -z "${rank[$name]+set}" ]; then
        echo "src/$name/: a folder with no place in the order of scripts/check-includes.sh"
        offences=$((offences + 1))
    fi
done

if [ "$offences" -gt 0 ]; then
    echo "include check: $offences offending include(s) in $files files"
    exit 1
fi
echo "include check: $files files, every include points down the folder order"
