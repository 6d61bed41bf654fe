# Radicale's own file system storage ("multifilesystem"), for the sync
# benchmark, without the work Radicale 3.1 does on every PUT over every card
# the collection already holds:
#
#  - a PUT of a new card asks has_uid(), which reads every card (its file,
#    its hash, its cache entry) to look for the same UID;
#  - every PUT and DELETE then scans the item cache and the history cache
#    for entries of cards no longer there (_clean_item_cache, _clean_history).
#
# So each PUT takes longer than the one before (about a tenth of a second at
# 2,000 cards, Radicale's application called in-process; python3 -m cProfile
# puts four fifths of it in has_uid and the rest in the two scans), and 10,000
# PUTs would take Radicale hours. Here the UIDs of
# each collection are kept in memory, read once and again whenever the
# collection's folder changed other than by this server's own writes (its
# modification time), and the clean-ups are left out: they only remove cache
# entries of deleted cards, which nothing reads, and history older than
# max_sync_token_age (30 days). Everything else -- the cards' files, ETags,
# ctag, sync tokens, locking, fsync -- is Radicale's own. A sync and a plain
# loop of PUTs run on the same server, so both are spared alike.
#
# Used with "[storage] type = phonebook_bench_storage" and this folder on
# PYTHONPATH. Radicale serves one request at a time under its storage lock
# for writes; a card written straight into the folder by another program
# while a PUT runs could be missed by the UID check, which the benchmark
# never does.

import os

from radicale.storage import multifilesystem

# Collection folder -> (its modification time in ns when read, {href: uid}).
_uids = {}


class Collection(multifilesystem.Collection):

    def _uid_index(self):
        folder = self._filesystem_path
        mtime = os.stat(folder).st_mtime_ns
        known = _uids.get(folder)
        if known is None or known[0] != mtime:
            known = (mtime, {item.href: item.uid for item in self.get_all()})
            _uids[folder] = known
        return known[1]

    def _uid_index_written(self, index):
        _uids[self._filesystem_path] = (os.stat(self._filesystem_path).st_mtime_ns, index)

    def has_uid(self, uid):
        return uid in self._uid_index().values()

    def upload(self, href, item):
        index = self._uid_index()
        uploaded = super().upload(href, item)
        index[href] = uploaded.uid
        self._uid_index_written(index)
        return uploaded

    def delete(self, href=None):
        if href is None:
            super().delete()
            _uids.pop(self._filesystem_path, None)
            return
        index = self._uid_index()
        super().delete(href)
        index.pop(href, None)
        self._uid_index_written(index)

    def _clean_item_cache(self):
        pass

    def _clean_history(self):
        pass


class Storage(multifilesystem.Storage):
    _collection_class = Collection
