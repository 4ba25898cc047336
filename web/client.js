// SPDX-License-Identifier: MIT
// The page's side of the worker: requests as promises of their answers, and the messages the
// worker sends on its own (progress, results) to listeners by type.
export class Client {
  constructor(url) {
    this.worker = new Worker(url, { type: 'module' });
    this.next = 1;
    this.pending = new Map();
    this.listeners = new Map();
    this.worker.onmessage = ({ data }) => this.receive(data);
    this.worker.onerror = (event) => {
      // The worker itself failed to start: every request is answered with the reason.
      const reason = event.message || 'the worker failed';
      for (const { reject } of this.pending.values()) reject(new Error(reason));
      this.pending.clear();
    };
  }

  on(type, listener) {
    this.listeners.set(type, listener);
  }

  receive(data) {
    this.listeners.get(data.type)?.(data);
    const waiting = this.pending.get(data.id);
    if (!waiting || !data.final) return;
    this.pending.delete(data.id);
    if (data.type === 'failed') {
      waiting.reject(Object.assign(new Error(data.reason), { code: data.code, details: data.details }));
    } else {
      waiting.resolve(data);
    }
  }

  // Sends a request and resolves with its final answer; what the worker sends before it (an
  // open's picture and results) goes to the listeners.
  request(type, payload = {}, transfer = []) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ type, id, ...payload }, transfer);
    });
  }
}
