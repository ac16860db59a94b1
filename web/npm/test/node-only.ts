// A Node program's use of the package, checked with no DOM library of its own (types.test.mjs).
import {load, renderWav, TarnwhistleError} from 'tarnwhistle';

export async function convert(bytes: Uint8Array): Promise<Uint8Array> {
  const engine = await load();
  try {
    const tune = engine.open(bytes, {channels: 2});
    const samples: Float32Array = tune.render(1000);
    tune.close();
    console.log(samples.length);
  } catch (error) {
    if (error instanceof TarnwhistleError) console.log(error.message);
  }
  return renderWav(bytes, {fadeSeconds: 3});
}
