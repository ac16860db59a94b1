// The files a user gives the player: chosen with a file input (files, or a whole folder
// with `webkitdirectory`) or dropped (files and folders; folders are walked whole through
// the entries API). Files chosen one by one are all taken (the loader says what it
// refuses); in folders only names ending in .ym, .lzh or .lha are taken, the others are
// listed as skipped. Folder contents come in a stable order: by path, folder by folder,
// numbers in names compared as numbers ("2.ym" before "10.ym").

const kTuneName = /\.(ym|lzh|lha)$/i;
const collator = new Intl.Collator('en', {numeric: true, sensitivity: 'variant'});

function comparePaths(a, b) {
  const pa = a.split('/');
  const pb = b.split('/');
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    // A file sorts before a folder at the same level.
    if ((i === pa.length - 1) !== (i === pb.length - 1)) return i === pa.length - 1 ? -1 : 1;
    const c = collator.compare(pa[i], pb[i]) || (pa[i] < pb[i] ? -1 : pa[i] > pb[i] ? 1 : 0);
    if (c !== 0) return c;
  }
  return pa.length - pb.length;
}

// Splits folder files into tunes and skipped names; sorts them by path.
function sortFolderFiles(found) {
  found.sort((a, b) => comparePaths(a.path, b.path));
  return {
    files: found.filter((f) => kTuneName.test(f.path)),
    skipped: found.filter((f) => !kTuneName.test(f.path)).map((f) => f.path),
  };
}

// The files of a file input: {files: [{file, path}], skipped: [path]}.
export function filesFromInput(input) {
  const chosen = Array.from(input.files);
  if (chosen.some((f) => f.webkitRelativePath)) {
    return sortFolderFiles(chosen.map((file) => ({file, path: file.webkitRelativePath || file.name})));
  }
  return {files: chosen.map((file) => ({file, path: file.name})), skipped: []};
}

const readEntries = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

// Every file under a directory entry, [{file, path}]; `failed` collects folders and files
// that could not be read.
async function walk(directory, failed) {
  const found = [];
  const reader = directory.createReader();
  try {
    // readEntries gives a batch at a time (100 in Chromium) until it gives none.
    for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
      for (const entry of batch) {
        const path = entry.fullPath.replace(/^\//, '');
        if (entry.isDirectory) {
          found.push(...await walk(entry, failed));
        } else if (entry.isFile) {
          try {
            found.push({file: await fileOf(entry), path});
          } catch (error) {
            failed.push(`${path}: ${error.message || error.name}`);
          }
        }
      }
    }
  } catch (error) {
    failed.push(`${directory.fullPath.replace(/^\//, '')}: ${error.message || error.name}`);
  }
  return found;
}

// What a drop holds: {files: [{file, path}], skipped: [path], failed: [text], folders}.
// Must be called inside the drop event (the items are gone after it); the walk itself is
// asynchronous.
export function filesFromDrop(dataTransfer) {
  const items = Array.from(dataTransfer.items || []).filter((item) => item.kind === 'file');
  const dropped = items.map((item) => ({
    entry: typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null,
    file: item.getAsFile(),
  }));
  if (dropped.length === 0) {
    for (const file of Array.from(dataTransfer.files || [])) dropped.push({entry: null, file});
  }
  return (async () => {
    const result = {files: [], skipped: [], failed: [], folders: 0};
    for (const {entry, file} of dropped) {
      if (entry && entry.isDirectory) {
        result.folders++;
        const inFolder = sortFolderFiles(await walk(entry, result.failed));
        result.files.push(...inFolder.files);
        result.skipped.push(...inFolder.skipped);
      } else if (file) {
        result.files.push({file, path: file.name});
      }
    }
    return result;
  })();
}
