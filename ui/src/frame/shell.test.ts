import { describe, expect, it } from 'vitest';
import { localFileUrl } from './shell';

describe('localFileUrl', () => {
  it.each([
    ['/home/ana/Pictures/class photo.png', 'asset://localhost/%2Fhome%2Fana%2FPictures%2Fclass%20photo.png'],
    ['/home/ana/café #1 100%.png', 'asset://localhost/%2Fhome%2Fana%2Fcaf%C3%A9%20%231%20100%25.png'],
    ['/home/ana/📚.png', 'asset://localhost/%2Fhome%2Fana%2F%F0%9F%93%9A.png'],
    // A byte of a name that is not UTF-8 arrives as a lone surrogate and goes back as that byte.
    ['/home/ana/caf\udce9 \udcff.png', 'asset://localhost/%2Fhome%2Fana%2Fcaf%E9%20%FF.png'],
    // Any other lone surrogate is no byte of a name.
    ['/a/\ud800b.png', 'asset://localhost/%2Fa%2F%EF%BF%BDb.png'],
  ])('%s', (path, url) => {
    expect(localFileUrl(path)).toBe(url);
  });
});
